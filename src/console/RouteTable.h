// The console's routes as one table: method, path pattern ("{name}" takes one percent-decoded segment),
// the least role, whether the CSRF header is required, and the handler. The table, not the handlers,
// applies the roles and the CSRF token: a handler runs only for a caller the row admits.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/Accounts.h"
#include "console/HttpHandler.h"
#include "console/Sessions.h"

namespace vk {

// Who may: anyone, or a logged-in account of at least that role.
enum class Least { None, Viewer, Moderator, Admin };

// One request the table admitted, as its handler gets it.
struct ApiCall {
    const http::Request& request;
    std::map<std::string, std::string> params;  // the pattern's {name} segments, decoded
    std::string client;                         // the client's address
    Session* session = nullptr;                 // none for a route open to anyone
    Role role = Role::Viewer;
    std::shared_ptr<http::Responder> responder;
    void Reply(const http::Response& response) const { responder->Respond(response); }
};

struct Route {
    std::string method;
    std::string pattern;
    Least least = Least::None;
    bool csrf = false;
    std::function<void(ApiCall&)> handler;
};

class RouteTable {
  public:
    explicit RouteTable(std::vector<Route> routes) : routes_(std::move(routes)) {}
    const std::vector<Route>& Rows() const { return routes_; }

    struct Found {
        const Route* route = nullptr;  // none: no route has the path, or none has the method
        std::string allow;             // the methods that the path has, when route is none
        std::map<std::string, std::string> params;
    };
    // The route of a method and a path; none when a segment cannot be decoded or is "." or "..".
    Found Find(std::string_view method, std::string_view path) const;

  private:
    std::vector<Route> routes_;
};

// The segments of a path: "/api/players/7/kick" -> api, players, 7, kick (each percent-decoded); none
// when a segment cannot be decoded.
std::optional<std::vector<std::string>> PathSegments(std::string_view path);

// A responder that marks every answer as one to a logged-in client.
class AuthenticatedResponder : public http::Responder {
  public:
    explicit AuthenticatedResponder(std::shared_ptr<http::Responder> inner) : inner_(std::move(inner)) {}
    void Respond(const http::Response& response) override {
        http::Response r = response;
        r.authenticated = true;
        inner_->Respond(r);
    }
    void OpenStream(const http::Response& head) override { inner_->OpenStream(head); }
    void Send(const std::string& bytes) override { inner_->Send(bytes); }
    std::size_t Backlog() const override { return inner_->Backlog(); }
    bool IsOpen() const override { return inner_->IsOpen(); }
    void Close() override { inner_->Close(); }

  private:
    std::shared_ptr<http::Responder> inner_;
};

}  // namespace vk
