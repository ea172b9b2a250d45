#pragma once
// A songs API on 127.0.0.1: answers the canned status and body of each path (404 for others) and records
// every request. Status -1 announces 100 bytes, sends 2 and closes the connection.
#include <map>
#include <string>

#include "api/songs_api.h"
#include "unit/net/local_server.h"

namespace tessivo::testing {

inline constexpr const char* kKey = "ChaveDeTeste00000000000000000000";

struct FakeApi {
  struct Canned {
    int status;
    std::string body;
    std::string content_type = "application/json";
  };
  std::map<std::string, Canned> answers;
  LocalServer server{[this](httplib::Server& s) {
    s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      auto it = answers.find(req.path);
      if (it == answers.end()) {
        res.status = 404;
        return;
      }
      if (it->second.status == -1) {  // announces 100 bytes, sends 2, then closes
        res.set_content_provider(100, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
          return offset == 0 && sink.write("[]", 2);
        });
        return;
      }
      res.status = it->second.status;
      if (!it->second.body.empty()) res.set_content(it->second.body, it->second.content_type.c_str());
    });
  }};
  api::SongsApi api() const { return api::SongsApi{server.base(), kKey}; }
};

}  // namespace tessivo::testing
