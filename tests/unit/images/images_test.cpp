/*
 * Runs the gallery, projection background and clock background commands on real files under a
 * temporary data home, and compares their answers with the exact error text and with what is left
 * on disk. Source pictures are written to a folder outside the data folder, so a test can tell
 * what a command copied from what it was given. The commands and the checks meet only through the
 * file system, the environment and stderr. Some tests change state of the whole process, such as
 * the file size limit or captured stderr, and keep that change tightly around the command being
 * tried.
 */
#include "images/images.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "images/backgrounds.h"
#include "images/image_files.h"
#include "support/files.h"
#include "unit/support/fifo_unblocker.h"
#include "unit/db/db_test_support.h"
#include "unit/images/picture_bytes.h"

using namespace tessivo;
using namespace tessivo::images;
namespace fs = std::filesystem;

namespace {

class ImageLibrary : public ::testing::Test {
 protected:
  // Must stay the first member: the paths below are initialised from it, and members are built in
  // the order they are declared. Googletest builds a new fixture for each test, so no files carry
  // over from one to the next.
  tessivo::testing::TempDataHome home;
  fs::path root = home.root();
  fs::path data = home.data_dir();    // the data folder
  fs::path sources = root / "fotos";  // where the operator's pictures are

  // Makes only the source folder. Nothing here makes `images` or `backgrounds`: a test that places
  // files there itself creates the folder first, and the others leave that to the command.
  void SetUp() override { fs::create_directories(sources); }

  // A real picture: `bytes` as they are when they are a PNG already, else a PNG of one pixel ending with
  // them, so that copies can be told apart.
  fs::path picture(const std::string& name, const std::string& bytes = "pixels") {
    fs::path p = sources / name;
    const bool png = bytes.starts_with("\x89PNG");
    // The content is a PNG whatever the suffix says, so `Culto.JPG` holds PNG bytes too. The
    // one-pixel PNG takes 66 bytes, so "aaa" gives a file of 69 and "bb" one of 68. The stream is
    // a temporary, closed at the end of this statement, so the file is complete before its path is
    // returned.
    std::ofstream(p, std::ios::binary) << (png ? bytes : tessivo::testing::png_declaring(1, 1) + bytes);
    return p;
  }
  // Growing the file fills it with zeros after a valid one-pixel header, so only the byte size can
  // be the reason for a refusal. A size below the 66 bytes of that PNG would cut into it instead.
  fs::path sized_picture(const std::string& name, uint64_t size) {
    fs::path p = picture(name, "");
    fs::resize_file(p, size);
    return p;
  }
  // A file that cannot be opened reads as an empty string, just as an empty file does.
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Why the one picture was not imported; empty when it was.
  static std::string import_refusal(const std::string& path) {
    // Import can fail at two levels: the whole call, or one picture inside a call that succeeded.
    // Both are folded into one string here; with a single path, the first refusal is the one
    // wanted.
    auto r = import_images({path});
    if (!r) return r.error();
    return r->refused.empty() ? std::string() : r->refused[0].reason;
  }
  // Sorted because a directory iterator gives no promised order. Hidden files, folders and links
  // are listed under their own names, so a forgotten temporary shows up in the comparisons. The
  // folder must exist, or the iterator throws.
  std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// The shape of a random (version 4) UUID: the third group starts with 4 and the fourth with 8, 9,
// a or b. The extension must be lower case, so a stored name also proves that `.JPG` was lowered.
const std::regex kStoredName("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.(jpg|jpeg|png|webp)");

}  // namespace

TEST(ImageFormat, SuffixTestAndStoredExtension) {
  // The two functions are asked separately because they differ at the edges. `.png` passes the
  // suffix test yet has no extension of its own, so it gets the fallback `jpg`; so does
  // `photopng`, which lacks the dot, and `semponto`, since a dot in the folder's name does not
  // count. An unsupported extension is still returned as it is.
  struct Case {
    const char* path;
    bool supported;
    const char* extension;
  } cases[] = {
      {"/fotos/Culto.JPG", true, "jpg"},   {"/fotos/a.webp", true, "webp"},   {"/fotos/b.JPEG", true, "jpeg"},
      {"/fotos/.png", true, "jpg"},        {"/fotos/c.Png", true, "png"},     {"/fotos/d.gif", false, "gif"},
      {"/fotos/e.png.txt", false, "txt"},  {"/fotos/photopng", false, "jpg"}, {"/fotos.d/semponto", false, "jpg"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_supported_image(c.path), c.supported) << c.path;
    EXPECT_EQ(image_extension(c.path), c.extension) << c.path;
  }
  // Stricter than the suffix test: `.png` passed above, but a gallery name needs something before
  // the dot.
  EXPECT_TRUE(is_gallery_name("foto.PNG"));
  EXPECT_FALSE(is_gallery_name(".png"));
  EXPECT_FALSE(is_gallery_name("notes.txt"));
}

TEST_F(ImageLibrary, ImportCopiesUnderNewNamesAndListsSorted) {
  fs::path a = picture("Culto.JPG", "aaa");
  fs::path b = picture("b.webp", "bb");
  auto imported = import_images({a.string(), b.string()});
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_TRUE(imported->refused.empty());
  const std::vector<ImageInfo>* list = &imported->images;
  ASSERT_EQ(list->size(), 2u);
  for (const ImageInfo& info : *list) {
    EXPECT_TRUE(std::regex_match(info.filename, kStoredName)) << info.filename;
    EXPECT_EQ(info.path, (data / "images" / info.filename).string());
  }
  // The stored names are random, so the different extensions are what ties each copy to its
  // source.
  std::map<std::string, uint64_t> sizes;
  for (const ImageInfo& info : *list) sizes[fs::path(info.filename).extension().string()] = info.size;
  EXPECT_EQ(sizes[".jpg"], fs::file_size(a));
  EXPECT_EQ(sizes[".webp"], fs::file_size(b));
  // Random names rarely keep the order of import, so this checks the sorting; being strict, it
  // also shows that the two names differ.
  EXPECT_LT((*list)[0].filename, (*list)[1].filename);
  // `rfind` from position 0 is a test of the start of the text: `filename` has to be the first
  // key.
  EXPECT_EQ(to_json_text(Json((*list)[0])).rfind("{\"filename\":", 0), 0u);
}

TEST_F(ImageLibrary, ListFiltersByExtensionAndSortsByBytes) {
  fs::create_directories(data / "images");
  // One byte of "x" is no picture, yet these names are listed: listing goes by name and does not
  // look inside.
  for (const char* name : {"foto.PNG", "notes.txt", ".png", "a.png", "B.png", "a.png.jpeg"})
    std::ofstream(data / "images" / name) << "x";
  auto list = list_images();
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> names;
  for (auto& i : *list) names.push_back(i.filename);
  // In byte order 'B' (0x42) comes before 'a' (0x61), and `a.png` before the longer `a.png.jpeg`
  // that starts with it.
  EXPECT_EQ(names, (std::vector<std::string>{"B.png", "a.png", "a.png.jpeg", "foto.PNG"}));
}

TEST_F(ImageLibrary, ListCreatesTheFolderOrSaysWhyNot) {
  auto empty = list_images();
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(fs::is_directory(data / "images"));

  const fs::path blocked = root / "outro";
  fs::create_directories(blocked);
  // A plain file sits where the data folder would be, so nothing can be created beneath it,
  // whatever permissions the test runs with.
  std::ofstream(blocked / "tessivo") << "x";
  // Takes effect only because the data folder is looked up again on the second call; a path
  // remembered from the first would make the listing succeed.
  setenv("XDG_DATA_HOME", blocked.c_str(), 1);
  auto refused = list_images();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("Erro ao criar diretório de imagens: ", 0), 0u) << refused.error();
}

// Every picture is tried: the refused ones are answered with their reasons, in order, and the others copied.
TEST_F(ImageLibrary, ImportGoesOnPastARefusalAndSaysWhy) {
  fs::path first = picture("um.png");
  fs::path gif = picture("dois.gif");
  const std::string missing = (sources / "sumiu.jpg").string();
  fs::path third = picture("tres.png");
  ::testing::internal::CaptureStderr();
  auto r = import_images({first.string(), gif.string(), missing, third.string()});
  const std::string logged = ::testing::internal::GetCapturedStderr();
  // Refusals do not make the call fail. Checked only after stderr is given back, so a failure
  // message here is not swallowed by the capture.
  ASSERT_TRUE(r) << r.error();
  // Logged under the gallery's own area, one line per refusal.
  EXPECT_EQ(logged, "[images] import_images recusado: " + r->refused.at(0).reason + "\n[images] import_images recusado: " +
                        r->refused.at(1).reason + "\n");
  // The gallery was empty before, so two is both what was copied and the whole list.
  EXPECT_EQ(r->images.size(), 2u);
  EXPECT_EQ(names_in(data / "images").size(), 2u);
  ASSERT_EQ(r->refused.size(), 2u);
  EXPECT_EQ(r->refused[0].path, gif.string());
  EXPECT_EQ(r->refused[0].reason, "Formato não suportado: " + gif.string() + ". Use jpg, png ou webp.");
  EXPECT_EQ(r->refused[1].path, missing);
  EXPECT_EQ(r->refused[1].reason, "Erro ao ler metadata de '" + missing + "': No such file or directory (os error 2)");
  EXPECT_EQ(to_json_text(Json(r->refused[0])).rfind("{\"path\":", 0), 0u);

  // Importing nothing is a success, and it shows that `images` is the whole gallery rather than
  // the newly copied pictures: the two from before are answered.
  auto none = import_images({});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->images.size(), 2u);
  EXPECT_TRUE(none->refused.empty());
}

// The refusal names the picture as its header declares it, width first: a tall picture is not told as wide.
TEST_F(ImageLibrary, APictureOfTooManyPixelsIsRefusedWithItsWidthThenHeight) {
  // 6000 × 24000 is 144 megapixels, over the 120 allowed, while the file itself is only 66 bytes:
  // the refusal can come only from the declared size.
  const fs::path tall = picture("torre.png", tessivo::testing::png_declaring(6000, 24000));
  const std::string size = "6000 × 24000 pixels. Máximo 120 megapixels.";
  EXPECT_EQ(import_refusal(tall.string()), "Imagem muito grande: '" + tall.string() + "', " + size);
  // The background commands give the same reason without the path, which only the import needs,
  // having many pictures to tell apart.
  auto background = save_projection_background(tall.string());
  ASSERT_FALSE(background);
  EXPECT_EQ(background.error(), "Imagem muito grande: " + size);
  auto clock = save_clock_background(tall.string());
  ASSERT_FALSE(clock);
  EXPECT_EQ(clock.error(), "Imagem muito grande: " + size);
}

TEST_F(ImageLibrary, TwentyMebibytesIsTheLimit) {
  // The limit is inclusive: a file of exactly this many bytes is taken, and one byte more is
  // refused.
  fs::path at_limit = sized_picture("grande.png", kMaxImageBytes);
  fs::path over = sized_picture("enorme.png", kMaxImageBytes + 1);
  EXPECT_EQ(import_refusal(at_limit.string()), "");
  EXPECT_EQ(import_refusal(over.string()), "Imagem muito grande: '" + over.string() + "'. Máximo 20MB.");

  EXPECT_TRUE(save_projection_background(at_limit.string()));
  auto bg = save_projection_background(over.string());
  ASSERT_FALSE(bg);
  EXPECT_EQ(bg.error(), "Imagem muito grande. Máximo 20MB.");
  EXPECT_TRUE(save_clock_background(over.string()));  // no limit for the clock
}

TEST_F(ImageLibrary, DeleteRefusesNamesLeadingOutside) {
  fs::create_directories(data / "images");
  std::ofstream(data / "images" / "fica.png") << "x";
  std::ofstream(data / "segredo.png") << "s";
  fs::create_symlink(data / "segredo.png", data / "images" / "atalho.png");
  // Separators of both kinds are refused, and so is ".." anywhere, even in the harmless-looking
  // `x..png`. The empty name and "." would mean the gallery folder itself, and the last one leads
  // to a file that really exists.
  for (const char* name : {"a/b.png", "..\\x.png", "x..png", "", ".", "../segredo.png"}) {
    auto r = delete_image(name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "Nome de arquivo inválido") << name;
  }
  EXPECT_TRUE(fs::exists(data / "segredo.png"));
  EXPECT_TRUE(fs::is_directory(data / "images"));
  EXPECT_TRUE(fs::exists(data / "images" / "fica.png"));
}

// The data folder's own folders replaced by links to folders elsewhere (the test's own), and links and
// other files in the gallery's folder: nothing is read, stored or deleted through them, and each refusal
// says why and is logged.
TEST_F(ImageLibrary, LinksInTheDataFolderAreNeverFollowed) {
  const fs::path elsewhere = root / "alheia";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "precious.txt") << "meu";
  std::ofstream(elsewhere / "a.png") << "meu";
  fs::create_directories(data);
  fs::create_directory_symlink(elsewhere, data / "images");
  fs::create_directory_symlink(elsewhere, data / "backgrounds");
  const std::string images_link = "'" + (data / "images").string() + "' é um link simbólico: o programa não segue links na sua pasta de dados";
  const std::string backgrounds_link = "'" + (data / "backgrounds").string() + "' é um link simbólico: o programa não segue links na sua pasta de dados";
  const fs::path photo = picture("foto.png");
  struct Case {
    const char* what;
    // Gives an empty string on success, so a command that went through the link would fail the
    // comparison.
    std::function<std::string()> run;  // the error
    std::string expected;
  } cases[] = {
      {"list_images", [&] { auto r = list_images(); return r ? std::string() : r.error(); }, "Erro ao ler diretório de imagens: " + images_link},
      {"import_images", [&] { auto r = import_images({photo.string()}); return r ? std::string() : r.error(); },
       "Erro ao ler diretório de imagens: " + images_link},
      {"delete_image precious.txt", [&] { auto r = delete_image("precious.txt"); return r ? std::string() : r.error(); },
       "Erro ao ler diretório de imagens: " + images_link},
      {"delete_image a.png", [&] { auto r = delete_image("a.png"); return r ? std::string() : r.error(); },
       "Erro ao ler diretório de imagens: " + images_link},
      {"save_projection_background", [&] { auto r = save_projection_background(photo.string()); return r ? std::string() : r.error(); },
       "Erro ao criar diretório backgrounds: " + backgrounds_link},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    // Both names given to `delete_image` get the link's error, even `precious.txt`, which is no
    // gallery name: the folder is checked before the name.
    EXPECT_EQ(c.run(), c.expected) << c.what;
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(logged.starts_with("[images] ") && logged.find("link simbólico") != std::string::npos) << c.what << ": " << logged;
  }
  EXPECT_EQ(names_in(elsewhere), (std::vector<std::string>{"a.png", "precious.txt"})) << "nothing stored or deleted there";

  // A real folder: a link in it and a file the gallery does not list are not the gallery's to delete.
  fs::remove(data / "images");
  // Removing a link takes away the link and not its target, so the files elsewhere remain and a
  // real folder can take the name.
  fs::create_directories(data / "images");
  // The link has a proper gallery name, so it passes the check of the name and has to be stopped
  // by the check for links.
  fs::create_symlink(elsewhere / "a.png", data / "images" / "atalho.png");
  std::ofstream(data / "images" / "precious.txt") << "meu";
  ::testing::internal::CaptureStderr();
  auto link = delete_image("atalho.png");
  const std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), "Erro ao excluir imagem 'atalho.png': '" + (data / "images" / "atalho.png").string() +
                              "' é um link simbólico: o programa não segue links na sua pasta de dados");
  EXPECT_TRUE(logged.starts_with("[images] delete_image recusado: ")) << logged;
  // The same name as in the table above, now refused for itself because the folder is a real one.
  auto text = delete_image("precious.txt");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "Nome de arquivo inválido");
  EXPECT_EQ(names_in(data / "images"), (std::vector<std::string>{"atalho.png", "precious.txt"}));
  EXPECT_EQ(names_in(elsewhere), (std::vector<std::string>{"a.png", "precious.txt"}));
}

TEST_F(ImageLibrary, DeleteRemovesOneFileAndAnswersTheList) {
  fs::create_directories(data / "images");
  std::ofstream(data / "images" / "a.png") << "x";
  std::ofstream(data / "images" / "b.jpg") << "x";
  // Removing a file needs write permission on its folder, not on the file, so a read-only picture
  // can still be deleted.
  fs::permissions(data / "images" / "a.png", fs::perms::owner_read);
  auto r = delete_image("a.png");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].filename, "b.jpg");
  EXPECT_FALSE(fs::exists(data / "images" / "a.png"));

  // Deleting what is already gone is a success and answers the current list.
  auto missing = delete_image("nao-existe.png");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(missing->size(), 1u);

  // The folder is empty, so a general remove such as `fs::remove` would delete it; the refusal
  // shows that only files are removed.
  fs::create_directory(data / "images" / "pasta.png");
  auto folder = delete_image("pasta.png");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Erro ao excluir imagem 'pasta.png': Is a directory (os error 21)");
}

TEST_F(ImageLibrary, ProjectionBackgroundsAccumulate) {
  fs::path src = picture("Fundo.PNG", "fundo");
  auto first = save_projection_background(src.string());
  auto second = save_projection_background(src.string());
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  // The same source saved twice gives two files under new names; unlike the clock's background,
  // the earlier one is not replaced.
  EXPECT_NE(*first, *second);
  EXPECT_EQ(fs::path(*first).parent_path(), data / "backgrounds");
  EXPECT_TRUE(std::regex_match(fs::path(*first).filename().string(), kStoredName));
  EXPECT_EQ(read(*second), read(src));
  EXPECT_EQ(names_in(data / "backgrounds").size(), 2u);

  struct Case {
    std::string path;
    std::string error;
  } refusals[] = {
      {(sources / "x.gif").string(), "Formato não suportado. Use jpg, png ou webp."},
      {(sources / "sumiu.png").string(), "Erro ao ler metadata: No such file or directory (os error 2)"},
  };
  for (const auto& c : refusals) {
    auto r = save_projection_background(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST_F(ImageLibrary, ClockBackgroundIsReplacedWhole) {
  fs::create_directories(data);
  auto jpg = save_clock_background(picture("relogio.jpg", "jpg").string());
  ASSERT_TRUE(jpg) << jpg.error();
  EXPECT_EQ(*jpg, (data / "clock-bg.jpg").string());
  auto png = save_clock_background(picture("relogio.PNG", "png").string());
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(*png, (data / "clock-bg.png").string());
  // The extension is part of the fixed name, so a PNG does not overwrite the JPEG; the old file
  // has to be removed as a separate step.
  EXPECT_EQ(names_in(data), std::vector<std::string>{"clock-bg.png"});

  // The current file chosen again.
  auto again = save_clock_background(*png);
  ASSERT_TRUE(again) << again.error();
  // Source and destination were the same file. Emptying the destination before reading would have
  // lost the picture, hence the comparison with the original.
  EXPECT_EQ(read(data / "clock-bg.png"), read(sources / "relogio.PNG"));

  // A copy that fails keeps the old background.
  auto failed = save_clock_background((sources / "sumiu.webp").string());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Erro ao copiar imagem: No such file or directory (os error 2)");
  // The old background may go only once the new copy is complete.
  EXPECT_EQ(names_in(data), std::vector<std::string>{"clock-bg.png"});

  auto refused = save_clock_background((sources / "a.bmp").string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Formato não suportado. Use jpg, png ou webp.");

  EXPECT_TRUE(delete_clock_background());
  EXPECT_TRUE(names_in(data).empty());
  // With no background left, deleting again is still a success.
  EXPECT_TRUE(delete_clock_background());
}

TEST_F(ImageLibrary, ClockBackgroundThatCannotBeRemovedIsReported) {
  // A folder under one of the background's names, with a file inside, stands for an old background
  // that cannot be removed.
  fs::create_directories(data / "clock-bg.jpeg");
  std::ofstream(data / "clock-bg.jpeg" / "dentro") << "x";
  auto r = delete_clock_background();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Erro ao excluir background: Is a directory (os error 21)");
  // The new picture has another extension, so saving it has to clear the `.jpeg` name as well.
  // That fails, and the save must then be undone whole.
  auto save = save_clock_background(picture("novo.png").string());
  ASSERT_FALSE(save);
  EXPECT_EQ(save.error(), "Erro ao excluir background: Is a directory (os error 21)");
  EXPECT_FALSE(fs::exists(data / "clock-bg.png"));
  EXPECT_EQ(names_in(data), std::vector<std::string>{"clock-bg.jpeg"});  // no temporary left behind
}

namespace {

// The disk fills up after `bytes` of any file this process writes (as a full disk would, EFBIG for ENOSPC).
class DiskFullAfter {
 public:
  explicit DiskFullAfter(rlim_t bytes) {
    // By default SIGXFSZ ends the process when a write passes the limit; ignored, the write fails
    // with EFBIG and the command can report it.
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Only the soft limit is lowered. The hard one stays, so the destructor can raise the soft
    // limit again without privileges.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit is lifted before the signal handler comes back; the other way round, a write in
  // between could end the process.
  ~DiskFullAfter() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit previous_{};
  void (*previous_handler_)(int) = nullptr;
};

}  // namespace

TEST_F(ImageLibrary, CopyThatFailsHalfWayLeavesNothingBehind) {
  // 300 KiB against a limit of 64 KiB: the copy starts well and breaks off partway. It must be
  // made before the limit is set, or growing it would fail too.
  const fs::path big = sized_picture("grande.png", 300 * 1024);
  const fs::path small = picture("pequena.jpg");
  fs::create_directories(data);
  ASSERT_TRUE(save_clock_background(small.string()).ok());
  ASSERT_EQ(import_refusal(small.string()), "");
  const auto gallery_before = names_in(data / "images");
  const std::string clock_before = read(data / "clock-bg.jpg");

  struct Step {
    const char* what;
    std::function<bool()> fails;
    fs::path folder;
  } steps[] = {
      {"gallery import", [&] { return !import_refusal(big.string()).empty(); }, data / "images"},
      {"projection background", [&] { return !save_projection_background(big.string()).ok(); }, data / "backgrounds"},
      {"clock background", [&] { return !save_clock_background(big.string()).ok(); }, data},
  };
  for (const Step& step : steps) {
    // Nothing has made `backgrounds` yet, and listing a missing folder would throw.
    fs::create_directories(step.folder);
    const auto before = names_in(step.folder);
    // Declared outside the block so the limit is lifted before the results are checked and
    // reported.
    bool failed;
    {
      DiskFullAfter full(64 * 1024);
      failed = step.fails();
    }
    EXPECT_TRUE(failed) << step.what;
    EXPECT_EQ(names_in(step.folder), before) << step.what << ": no partial file, under any name";
  }
  EXPECT_EQ(names_in(data / "images"), gallery_before);
  ASSERT_TRUE(list_images().ok());
  EXPECT_EQ(list_images()->size(), 1u);
  EXPECT_EQ(read(data / "clock-bg.jpg"), clock_before) << "the old clock background stays";
}

TEST_F(ImageLibrary, ListingNeverShowsACopyInProgress) {
  fs::create_directories(data / "images");
  // The name ends in `.part`, which is no picture's suffix, so a listing made during a copy passes
  // over it.
  std::ofstream(data / "images" / ".2f1c0a7e-1111-4222-8333-444455556666.part") << "half";
  std::ofstream(data / "images" / "a.png") << "whole";
  auto listed = list_images();
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].filename, "a.png");
}

// A FIFO, a link to /dev/zero (whose size reads 0) or a folder posing as a picture: every command that copies
// pictures refuses it at once, copies nothing and leaves no temporary.
TEST_F(ImageLibrary, OnlyRegularFilesAreCopied) {
  const fs::path fifo = sources / "fila.png";
  // Opening a FIFO to read waits until someone opens it to write, so a command has to find out
  // what it is without a plain blocking open.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zero = sources / "zero.png";
  // A size of 0 would pass the limit on bytes, while reading would go on without end; the size
  // alone cannot refuse it.
  fs::create_symlink("/dev/zero", zero);
  const fs::path folder = sources / "pasta.jpg";
  fs::create_directories(folder);
  for (const char* sub : {"images", "backgrounds"}) fs::create_directories(data / sub);

  struct Source {
    fs::path path;
    std::string why;
  } kinds[] = {{fifo, kNotRegularFile}, {zero, kNotRegularFile}, {folder, "Is a directory (os error 21)"}};
  // Three sources by three commands, nine runs: the reason depends on the source, the words before
  // it on the command.
  for (const Source& source : kinds) {
    const std::string p = source.path.string();
    struct Command {
      const char* name;
      std::function<std::string()> run;  // the error, empty for success
      std::string expected;
    } commands[] = {
        {"import_images", [&] { return import_refusal(p); },
         "Erro ao ler metadata de '" + p + "': " + source.why},
        {"save_projection_background", [&] { auto r = save_projection_background(p); return r ? std::string() : r.error(); },
         "Erro ao ler metadata: " + source.why},
        {"save_clock_background", [&] { auto r = save_clock_background(p); return r ? std::string() : r.error(); },
         "Erro ao copiar imagem: " + source.why},
    };
    for (const Command& command : commands) {
      std::string error;
      {
        tessivo::testing::FifoUnblocker unblock(fifo);
        DiskFullAfter full(1 << 20);  // a copy of /dev/zero stops here instead of at a full disk
        error = command.run();
        EXPECT_FALSE(unblock.needed()) << command.name << " of " << p << " waited in open() for a writer";
      }
      EXPECT_EQ(error, command.expected) << command.name << " of " << p;
    }
  }
  EXPECT_EQ(names_in(data / "images"), std::vector<std::string>{});
  EXPECT_EQ(names_in(data / "backgrounds"), std::vector<std::string>{});
  // The clock's background goes straight into the data folder, so its copies and temporaries would
  // appear here beside the two folders.
  EXPECT_EQ(names_in(data), (std::vector<std::string>{"backgrounds", "images"}));
}
