/*
 * Fills one AppConfig with constants fixed at compile time, reading no file or setting. The same
 * TESSIVO_VERSION goes to the application and its package details, so the two cannot differ.
 */
#include "config/app_config.h"

#include "lib/capability.h"

namespace tessivo {

AppConfig build_app_config() {
  AppConfig c;
  c.product_name = "Projeção Tessivo";
  c.executable_name = "Projeção Tessivo";
  c.version = TESSIVO_VERSION;
  c.identifier = "com.zorvane.tessivo";
  shell::WindowOptions main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Tessivo";
  main.width = 1200;
  main.height = 800;
  main.center = true;
  // The list takes a copy: fields set on `main` after this line would not reach the configuration.
  c.windows.push_back(main);
  c.asset_protocol_scope = AccessScope{{kDataFolderTree}, {kWebEngineTree}};
  c.webkit_data_folder = "webkit";
  c.bundle_icons = {"icons/32x32.png", "icons/64x64.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.png",  "icons/icon.icns", "icons/icon.ico"};
  c.package = PackageInfo{"Projeção Tessivo", TESSIVO_VERSION, "you", "Projeção de louvores, Bíblia e imagens",
                          "projecao-tessivo"};
  return c;
}

}  // namespace tessivo
