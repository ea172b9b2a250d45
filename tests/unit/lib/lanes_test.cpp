// What may wait for what: the lanes' ordering guarantees, asserted by the order of answers, never by time.
#include <algorithm>
#include <filesystem>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../db/db_test_support.h"
#include "crash_report/action_log.h"
#include "images/copy_scheduler.h"
#include "lib/dispatcher.h"
#include "lib/projection/states.h"
#include "telemetry/held_events.h"
#include "unit/net/local_server.h"
#include "unit/projection/fake_shell.h"
#include "unit/support/gate.h"
#include "windowless_app.h"

using namespace tessivo;
using namespace std::chrono_literals;
using tessivo::testing::Gate;
using tessivo::testing::WindowlessApp;
namespace fs = std::filesystem;

namespace {

// Answers in the order they arrived, as "name" or "name: error".
class Answers {
 public:
  // The returned responder runs on whichever thread answers, hence the lock. It keeps a pointer to
  // this object, which must outlive every responder handed out.
  Responder responder(std::string name) {
    return [this, name](Result<Json> r) {
      std::lock_guard lock(mutex_);
      order_.push_back(r ? name : name + ": " + r.error());
      changed_.notify_all();
    };
  }
  // Returns all answers so far, which may be more than n, or fewer once the bound has passed. The
  // bound just keeps a stuck lane from hanging the test; a shortfall shows up when the caller
  // compares the list.
  std::vector<std::string> wait_for(size_t n, std::chrono::seconds bound = 30s) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, bound, [&] { return order_.size() >= n; });
    return order_;
  }
  std::vector<std::string> now() {
    std::lock_guard lock(mutex_);
    return order_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> order_;
};

class Lanes : public tessivo::testing::MigratedDatabase {
 protected:
  // db_ is the same object that the commands look up in states_, so a test that locks db_->mutex
  // stalls the commands that need the connection.
  void SetUp() override {
    MigratedDatabase::SetUp();
    db_ = std::make_shared<DbState>();
    db_->connection = std::move(conn_);
    states_.manage(db_);
    states_.manage(std::make_shared<projection::ProjectionStates>());
    states_.manage(std::make_shared<ActionLogState>());
  }
  void send(const std::string& command, Json args, Responder respond,
            std::span<const CommandEntry> table = command_table()) {
    CommandRequest request;
    request.command = command;
    request.args = std::move(args);
    request.window_label = "main";  // as the console sends it
    const DispatchContext ctx{*shell_, states_, lanes_};
    // A failed assertion here returns from send() alone; the test goes on and later misses the
    // answer.
    ASSERT_TRUE(dispatch_command(ctx, table, std::move(request), std::move(respond))) << command;
  }
  static Json slide() { return {{"monitor", "DUMMY1"}, {"title", "T"}, {"content", "Letra"}, {"itemType", "song"}}; }

  WindowlessApp app_;
  // send() goes through this pointer, so a test can put another shell in place of app_ before its
  // first command.
  shell::App* shell_ = &app_;
  ManagedStates states_;
  ThreadsOnDemand tasks_;
  CommandLanes lanes_{tasks_};
  std::shared_ptr<DbState> db_;
  Answers answers_;
};

TEST_F(Lanes, ASlowDatabaseCommandHoldsNeitherTheSlideNorTheLogs) {
  // Taken before the first send, so the search cannot finish until the unlock below.
  std::unique_lock busy(db_->mutex);  // the connection is taken, as by a long search or a sync's merge
  send("search_songs", {{"query", "graça"}, {"category", "Todas"}}, answers_.responder("search_songs"));
  send("project_slide", slide(), answers_.responder("project_slide"));
  send("get_current_slide", Json::object(), answers_.responder("get_current_slide"));
  send("log_action", {{"action", "slide_next"}}, answers_.responder("log_action"));
  send("track_event", {{"eventType", "song_projected"}, {"payload", "{}"}}, answers_.responder("track_event"));
  auto before = answers_.wait_for(4);
  // The order among these four is not promised, so they are sorted before the comparison. What
  // matters is that search_songs is not among them while the mutex is held.
  std::sort(before.begin(), before.end());
  EXPECT_EQ(before, (std::vector<std::string>{"get_current_slide", "log_action", "project_slide", "track_event"}));
  busy.unlock();
  EXPECT_EQ(answers_.wait_for(5).back(), "search_songs");
}

// Each projection command acts on the window and answers in the order the console sent it, also when they
// all wait behind one that is slow: a close sent after two slides leaves the window hidden and no slide.
TEST_F(Lanes, ProjectionCommandsActAndAnswerInTheOrderSent) {
  tessivo::testing::FakeShell fake;
  shell_ = &fake;
  auto window = fake.add_window();
  window->visible = true;  // shown, view ready: the slides go out at once and arm no show
  auto projection = states_.get<projection::ProjectionStates>();
  projection->ready.is_ready = true;
  // The same name as in slide(), so the slides ask for the monitor that is already current.
  projection->current_monitor.name = "DUMMY1";
  Gate gate;
  std::vector<CommandEntry> table(command_table().begin(), command_table().end());
  // Added to a copy of the real table, this entry occupies the projection lane until the gate
  // opens, so the six commands sent after it all have to queue.
  table.push_back({"busy", Lane::projection, [&](const CommandArgs&) -> Result<Json> {
                     gate.wait();
                     return Json(nullptr);
                   }});
  send("busy", Json::object(), answers_.responder("busy"), table);
  // Without this wait the gate could open before the lane had reached it, and the commands would
  // not be known to have queued.
  gate.wait_for_waiting(1);
  auto slide_with = [](const char* content) {
    Json args = slide();
    args["content"] = content;
    return args;
  };
  // Puts the slide that was read into the recorded name, when the answer arrives and not when the
  // command is sent. The list then shows what each read saw: "current um" between the two slides,
  // "current null" after the close.
  auto current = [&](const std::string& name) {
    return [this, name](Result<Json> r) {
      answers_.responder(name + " " + (r ? (r->is_null() ? "null" : (*r)["content"].get<std::string>()) : r.error()))(r);
    };
  };
  send("project_slide", slide_with("um"), answers_.responder("slide um"), table);
  // Preparing "dois" must not make it current: the read sent right after this still has to see
  // "um".
  send("prepare_slides", {{"slides", {slide_with("dois")}}}, answers_.responder("prepare"), table);
  send("get_current_slide", Json::object(), current("current"), table);
  send("project_slide", slide_with("dois"), answers_.responder("slide dois"), table);
  send("close_projection", Json::object(), answers_.responder("close"), table);
  send("get_current_slide", Json::object(), current("current"), table);
  gate.open();
  EXPECT_EQ(answers_.wait_for(7), (std::vector<std::string>{"busy", "slide um", "prepare", "current um", "slide dois",
                                                            "close", "current null"}));
  std::vector<std::string> events;
  // A projected slide is listed by its content and any other event by its name. The two reads send
  // the window nothing, so six commands leave four events.
  for (const auto& [name, payload] : fake.events())
    events.push_back(name == "update_projection" ? payload["content"].get<std::string>() : name);
  EXPECT_EQ(events, (std::vector<std::string>{"um", "prepare_slides", "dois", "projection-closed"}));
  // The window was already visible, so the two slides add no operation of their own, and the
  // single "veil" is all that is recorded.
  EXPECT_EQ(fake.window_ops(), (std::vector<std::string>{"veil"}));
}

TEST_F(Lanes, DatabaseCommandsAnswerInArrivalOrder) {
  // Holding the connection lets all thirteen commands, six pairs and the delete, be sent before
  // the first can finish. Answers that overtook one another would then show in the list.
  std::unique_lock busy(db_->mutex);
  std::vector<std::string> sent;
  for (int i = 0; i < 6; ++i) {
    const std::string title = "Louvor " + std::to_string(i);
    send("add_song", {{"title", title}, {"content", "x"}, {"collectionName", "C"}}, answers_.responder(title));
    sent.push_back(title);
    send("search_songs", {{"query", title}, {"category", "Todas"}}, answers_.responder("search " + title));
    sent.push_back("search " + title);
  }
  send("delete_song", {{"id", 424242}}, answers_.responder("delete"));
  // The responder adds the error to the name, so the refused delete has a longer entry than its
  // "delete" label. A failure keeps its place in the order like a success.
  sent.push_back("delete: Louvor com id 424242 não encontrado");
  busy.unlock();
  EXPECT_EQ(answers_.wait_for(sent.size()), sent);
}

TEST_F(Lanes, ABootErrorReportHoldsEveryActionLoggedBeforeIt) {
  Gate gate;
  const std::vector<CommandEntry> busy_log = {{"busy", Lane::log, [&](const CommandArgs&) -> Result<Json> {
                                                 gate.wait();
                                                 return Json(nullptr);
                                               }}};
  send("busy", Json::object(), answers_.responder("busy"), busy_log);  // the log lane is held up
  gate.wait_for_waiting(1);
  // This waits behind "busy", so the action is not yet stored when the report is sent. A report
  // that did not wait its turn on the log lane would be written without it.
  send("log_action", {{"action", "navigate_tab"}, {"details", "{\"tab\":\"bible\"}"}}, answers_.responder("log"));
  ::testing::internal::CaptureStderr();
  send("report_boot_error", {{"phase", "bootstrap"}, {"message", "falhou"}}, answers_.responder("report"));
  gate.open();
  EXPECT_EQ(answers_.wait_for(3), (std::vector<std::string>{"busy", "log", "report"}));
  ::testing::internal::GetCapturedStderr();
  // The file is read after the report has answered. Its one entry is the action that was still
  // queued when the report was sent.
  const auto report = Json::parse(tessivo::testing::read_file(home_.data_dir() / "crash_report.json"));
  ASSERT_EQ(report["action_log"].size(), 1u);
  EXPECT_EQ(report["action_log"][0]["action"], "navigate_tab");
}

TEST_F(Lanes, AMonitorChangeIsSavedOnTheDatabaseLaneInOrder) {
  // The slide has to answer while the connection is taken, so it cannot wait for its monitor's
  // name to be saved.
  std::unique_lock busy(db_->mutex);
  send("project_slide", slide(), answers_.responder("project_slide"));
  EXPECT_EQ(answers_.wait_for(1), std::vector<std::string>{"project_slide"});
  // The save has no answer of its own to wait for. This command is queued behind it on the same
  // lane, so once it answers the row must be there.
  send("init_database", Json::object(), [&](Result<Json> r) {
    answers_.responder("init_database")(r ? Result<Json>((*r)["settings"]["last_projected_monitor"]) : r);
  });
  busy.unlock();
  answers_.wait_for(2);
  EXPECT_EQ(tessivo::testing::query_text(db_->connection.get(),
                                         "SELECT value FROM settings WHERE key='last_projected_monitor'"),
            "DUMMY1");
}

TEST_F(Lanes, HeldEventsReachTheQueueOnceTheDatabaseLaneIsQuiet) {
  HeldEvents held;
  // The posted job refers to held and runs later on the database lane, so held must still exist
  // then; the loop below waits until the rows have arrived.
  held.schedule_write = [&] {
    lanes_.database.post_when_quiet([&] { (void)write_held_events(held); }, 0ms, 1h);
  };
  std::unique_lock busy(db_->mutex);
  send("search_songs", {{"query", "a"}, {"category", "Todas"}}, answers_.responder("search 1"));
  for (const char* type : {"search_performed", "tab_changed", "song_projected"})
    ASSERT_TRUE(hold_event(held, db_, type, std::string("{\"q\":\"a\"}")).ok());
  // The write never slips in before a search that was already queued: when the last one answers, the
  // table is still empty.
  std::string rows_when_searched;
  // The rows are counted inside the responder, at the moment the search answers. A count made by
  // the test's own thread could come too late and find the events already written.
  send("search_songs", {{"query", "b"}, {"category", "Todas"}}, [&](Result<Json> r) {
    {
      std::lock_guard lock(db_->mutex);
      rows_when_searched = tessivo::testing::query_text(db_->connection.get(), "SELECT COUNT(*) FROM telemetry_events");
    }
    // Recorded after the count is stored and its lock released. Both threads pass through the
    // mutex in Answers, so the test reads a finished string once wait_for returns.
    answers_.responder("search 2")(std::move(r));
  });
  busy.unlock();
  EXPECT_EQ(answers_.wait_for(2), (std::vector<std::string>{"search 1", "search 2"}));
  EXPECT_EQ(rows_when_searched, "0");
  // The write sends no answer, so the table is polled, with a pause of 1 ms between tries and a
  // limit of 30000 tries. If the rows never come, the comparison below fails.
  for (int i = 0; i < 30000; ++i) {
    std::lock_guard lock(db_->mutex);
    if (tessivo::testing::query_text(db_->connection.get(), "SELECT COUNT(*) FROM telemetry_events") == "3") break;
    std::this_thread::sleep_for(1ms);
  }
  std::lock_guard lock(db_->mutex);
  // The inner query sorts by id before the names are joined, so this also checks that the events
  // were stored in the order they were held.
  EXPECT_EQ(tessivo::testing::query_text(db_->connection.get(),
                                         "SELECT group_concat(event_type, ',') FROM (SELECT event_type FROM "
                                         "telemetry_events ORDER BY id)"),
            "search_performed,tab_changed,song_projected");
}

TEST_F(Lanes, AnExceptionIsLoggedAndQueuedButWritesNoCrashReport) {
  const std::vector<CommandEntry> table = {
      {"throws", Lane::database, [](const CommandArgs&) -> Result<Json> { throw std::logic_error("estado inesperado"); }}};
  ::testing::internal::CaptureStderr();
  send("throws", Json::object(), answers_.responder("throws"), table);
  const auto answer = answers_.wait_for(1);
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The leading "throws: " comes from Answers; the rest is the error that the dispatcher made from
  // the exception, with the command's name and the exception's text.
  EXPECT_EQ(answer, std::vector<std::string>{"throws: Erro ao executar comando throws: estado inesperado"});
  EXPECT_NE(log.find("[crash_report] Erro ao executar comando throws: estado inesperado"), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(home_.data_dir() / "crash_report.json"));
  // The failure is waiting in the shared held_events() queue, so it is written out here directly;
  // the table can be checked right after.
  ASSERT_TRUE(write_held_events(held_events()).ok());
  std::lock_guard lock(db_->mutex);
  EXPECT_EQ(tessivo::testing::query_text(db_->connection.get(),
                                         "SELECT event_type || ' ' || payload FROM telemetry_events"),
            R"(error {"source":"native.throws","message":"estado inesperado"})");
}

TEST_F(Lanes, SixteenStalledDownloadsHoldNoOtherCommand) {
  // Declared before the server, so it is destroyed after it: the request handlers wait on this
  // gate.
  Gate stall;
  tessivo::testing::LocalServer server([&](httplib::Server& s) {
    // Forty server threads for sixteen downloads, so a stalled handler never keeps another request
    // from being taken up. httplib owns the pool returned here and deletes it.
    s.new_task_queue = [] { return new httplib::ThreadPool(40); };
    s.Get(R"(/rec/(\d+)\.mp3)", [&](const httplib::Request&, httplib::Response& res) {
      stall.wait();
      res.set_content("ID3", "audio/mpeg");
    });
  });
  constexpr int kDownloads = 16;
  for (int i = 0; i < kDownloads; ++i)
    send("download_audio", {{"audioUrl", server.url("/rec/" + std::to_string(i) + ".mp3")}},
         answers_.responder("download"));
  // Every download is in flight at once: the server holds all sixteen requests.
  EXPECT_EQ(stall.wait_for_waiting(kDownloads), kDownloads);
  // This asks about an address whose download is stalled at that moment, and must answer without
  // waiting for it.
  send("get_cached_audio_path", {{"audioUrl", server.url("/rec/0.mp3")}}, answers_.responder("get_cached_audio_path"));
  send("project_slide", slide(), answers_.responder("project_slide"));
  auto during = answers_.wait_for(2);
  std::sort(during.begin(), during.end());
  EXPECT_EQ(during, (std::vector<std::string>{"get_cached_audio_path", "project_slide"}));
  stall.open();
  const auto all = answers_.wait_for(2 + kDownloads);
  // A failed download would be recorded as "download: " and its error, which does not equal
  // "download", so this counts successes.
  EXPECT_EQ(std::count(all.begin(), all.end(), "download"), kDownloads);
}

// A gallery opened on many pictures: each waiting copy is an entry in a queue, not a thread, and the wall's
// copy, asked last, is made before the gallery's still waiting.
TEST_F(Lanes, PictureCopiesWaitingTheirTurnHoldNoThreadAndTheWallsGoesFirst) {
  const fs::path images = home_.data_dir() / "images";
  fs::create_directories(images);
  // The test needs copies still waiting when the wall asks. A tiny picture could be decoded so
  // fast that the queue was empty by then.
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 2400, 1800);
  gdk_pixbuf_fill(pb, 0x3060a0ff);
  ASSERT_TRUE(gdk_pixbuf_save(pb, (images / "modelo.jpg").c_str(), "jpeg", nullptr, nullptr));
  g_object_unref(pb);
  constexpr int kThumbnails = 60;
  // Each request names a file of its own, so no two of the sixty ask for the same copy.
  for (int i = 0; i < kThumbnails; ++i) fs::copy_file(images / "modelo.jpg", images / fmt::format("foto-{:02}.jpg", i));
  // Linux keeps one directory per thread under /proc/self/task, so counting the entries counts the
  // threads of this process.
  const auto threads = [] {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
  };
  // Counted before the first request, so threads started on first use are part of the growth
  // measured below.
  const size_t before = threads();

  for (int i = 0; i < kThumbnails; ++i)
    send("picture_copy", {{"path", (images / fmt::format("foto-{:02}.jpg", i)).string()}, {"width", 512}, {"height", 512}},
         answers_.responder("miniatura"));
  // Built by hand because send() labels every request "main". The window label is what sets this
  // request apart from the gallery's, as its size is the same.
  CommandRequest wall;
  wall.command = "picture_copy";
  wall.window_label = projection::kProjectionLabel;
  wall.args = {{"path", (images / "modelo.jpg").string()}, {"width", 512}, {"height", 512}};
  const DispatchContext ctx{*shell_, states_, lanes_};
  ASSERT_TRUE(dispatch_command(ctx, command_table(), std::move(wall), answers_.responder("parede")));
  // The peak is sampled about once a millisecond until all 61 answers are in: sixty thumbnails and
  // the wall's copy.
  size_t most = before;
  while (answers_.now().size() < kThumbnails + 1u) {
    most = std::max(most, threads());
    std::this_thread::sleep_for(1ms);
  }
  const auto all = answers_.wait_for(kThumbnails + 1);
  EXPECT_EQ(std::count(all.begin(), all.end(), "miniatura"), kThumbnails) << ::testing::PrintToString(all);
  // The decoders and the lane that looks the pictures up, started on first use: nothing per picture.
  EXPECT_LE(most, before + images::kSharedDecoders + 2);
  // Positions start at 0, so up to nine thumbnails may come before the wall's copy. That leaves
  // room for those already finished or being decoded when it was asked for; in plain arrival order
  // it would be near position 60.
  const auto wall_at = std::find(all.begin(), all.end(), "parede") - all.begin();
  EXPECT_LT(wall_at, 10) << ::testing::PrintToString(all);
}

}  // namespace
