// A picture the projection page could not read never reaches the window: the console is told why instead
// of the audience seeing black.
#include "lib/projection/picture.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "lib/projection/project.h"
#include "unit/db/db_test_support.h"
#include "unit/images/picture_bytes.h"
#include "unit/projection/projection_fixture.h"
#include "unit/support/fifo_unblocker.h"

using namespace tessivo;
using namespace tessivo::projection;
using namespace tessivo::testing;

namespace {

// db_state takes over the migrated connection, and images is the picture directory under the data
// directory. foto.png, declared as 4 × 4, is the one picture that must be accepted.
class ProjectablePicture : public MigratedDatabase {
 protected:
  DbState db_state;
  std::shared_ptr<FakeShell> app = std::make_shared<FakeShell>();
  Projection p = make_projection(app);
  fs::path images;

  void SetUp() override {
    MigratedDatabase::SetUp();
    db_state.connection = std::move(conn_);
    images = home_.data_dir() / "images";
    write_file(images / "foto.png", png_declaring(4, 4));
  }
};

}  // namespace

TEST_F(ProjectablePicture, RefusesWhatTheProjectionCouldNotRead) {
  write_file(images / "vazia.png", "");
  // The limit is on the pixels a file declares: 20000 × 20000 is 400 megapixels and the 24000 ×
  // 6000 strip is 144, both over 120.
  write_file(images / "bomba.png", png_declaring(20000, 20000));
  write_file(images / "faixa.png", png_declaring(24000, 6000));
  write_file(images / "falso.png", "um texto com nome de imagem");
  // At 529 megapixels it would be too large as well, but the expected refusal is about the format,
  // which the .png name does not decide.
  write_file(images / "bitmap.png", bmp(23000, 23000));
  write_file(images / "comentada.jpg", jpeg_after_comments(23000, 23000, 1100, 5600));
  // Frames multiply: one is 36 megapixels and would pass, ten are 360.
  write_file(images / "animada.webp", animated_webp(6000, 6000, 10));
  fs::create_directories(images / "pasta.png");
  // Opening a FIFO for reading blocks until a writer comes, so the check has to recognise it
  // without waiting.
  ASSERT_EQ(mkfifo((images / "fila.png").c_str(), 0600), 0);
  // This file exists, so being outside the directory is what refuses it. The relative
  // images/foto.png gets the same answer although foto.png itself is there.
  write_file(home_.root() / "fora.png", "png");
  const std::string outside = (home_.root() / "fora.png").string();
  struct Case {
    std::string path;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {(images / "foto.png").string(), ""},
      {(images / "apagada.png").string(), "Imagem não encontrada: apagada.png"},
      {(images / "pasta.png").string(), "Erro ao ler imagem 'pasta.png': não é um arquivo"},
      {(images / "fila.png").string(), "Erro ao ler imagem 'fila.png': não é um arquivo"},  // the open did not wait
      {(images / "vazia.png").string(), "Erro ao ler imagem 'vazia.png': arquivo vazio"},
      {(images / "bomba.png").string(), "Imagem muito grande: 20000 × 20000 pixels. Máximo 120 megapixels."},
      {(images / "faixa.png").string(), "Imagem muito grande: 24000 × 6000 pixels. Máximo 120 megapixels."},
      {(images / "falso.png").string(), "O arquivo não é uma imagem PNG, JPEG ou WebP."},
      {(images / "bitmap.png").string(), "O arquivo não é uma imagem PNG, JPEG ou WebP."},
      {(images / "comentada.jpg").string(), "Imagem muito grande: 23000 × 23000 pixels. Máximo 120 megapixels."},
      {(images / "animada.webp").string(),
       "Imagem muito grande: 6000 × 6000 pixels em 10 quadros. Máximo 120 megapixels."},
      {outside, "Imagem fora da pasta do programa: " + outside},
      {"images/foto.png", "Imagem fora da pasta do programa: images/foto.png"},
  };
  for (const Case& c : cases) {
    Status checked = ok_status();
    // Set up before the call, so that an open() waiting on fila.png is reported as a failure of
    // that case.
    tessivo::testing::FifoUnblocker unblock(images / "fila.png");
    auto lines = stdout_lines([&] { checked = check_projectable_picture(c.path); });
    EXPECT_FALSE(unblock.needed()) << c.path << " waited in open() for a writer";
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked) << c.path << ": " << checked.error();
      EXPECT_TRUE(lines.empty()) << c.path;
      continue;
    }
    ASSERT_FALSE(checked) << c.path;
    EXPECT_EQ(checked.error(), c.refusal);
    // The caller gets the bare text; the console gets the same text once, behind a prefix.
    EXPECT_EQ(lines, std::vector<std::string>{"[projection] project_image recusado: " + c.refusal});
  }
}

// The window is visible on DP-2 and the picture is asked for on that same monitor, so an accepted
// one would have gone to this window. The missing file must stop project_image before it emits,
// destroys or stores anything.
TEST_F(ProjectablePicture, ARefusedPictureLeavesTheWallAsItWas) {
  auto window = app->add_window();
  window->visible = true;
  {
    // Each lock ends with its block, so neither is held while project_image runs.
    std::lock_guard lock(p.states->current_monitor.mutex);
    p.states->current_monitor.name = "DP-2";
  }
  {
    std::lock_guard lock(p.states->current_slide.mutex);
    p.states->current_slide.slide = slide();
  }
  Status answered = ok_status();
  stdout_lines([&] { answered = project_image(p, (images / "apagada.png").string(), "DP-2", [](const std::string&) {}); });
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error(), "Imagem não encontrada: apagada.png");
  EXPECT_TRUE(app->events().empty());
  EXPECT_FALSE(window->destroyed);
  std::lock_guard lock(p.states->current_slide.mutex);
  EXPECT_EQ(p.states->current_slide.slide, slide());
}
