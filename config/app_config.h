#pragma once
// The built-in application configuration: everything the shell needs to start, compiled in.
#include <string>
#include <vector>

#include "lib/access.h"
#include "platform/app.h"
#include "support/json.h"

namespace tessivo {

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppConfig {
  std::string product_name;
  std::string executable_name;
  std::string version;
  std::string identifier;  // reverse-domain name; names the lock, the socket and the application's folders
  std::vector<shell::WindowOptions> windows;  // opened at start
  AccessScope asset_protocol_scope;  // files served on tessivo-file://
  std::string webkit_data_folder;    // inside the data folder
  std::vector<std::string> bundle_icons;
  PackageInfo package;
};

// Built once, on the thread that start-up gives it.
AppConfig build_app_config();

}  // namespace tessivo
