// A plain HTTP/1.1 server on 127.0.0.1 that keeps connections alive and closes
// them on cue: connection k (in order of acceptance) answers its first
// answered[k] requests with `reply`, then reads one more request and closes
// without a word, as a server does that drops an idle connection just as a
// request arrives. Connections beyond the list answer every request. For the
// failures of reused connections that a real peer cannot be asked to produce.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varnmoor::testing {

class KeepAliveServer {
 public:
  // Bytes that answer one request, made from its head (start line and headers).
  using Reply = std::function<std::string(const std::string& head)>;

  KeepAliveServer(std::vector<int> answered, std::string reply);
  // Each request answered with what `reply` makes of it: a peer that echoes.
  KeepAliveServer(std::vector<int> answered, Reply reply);
  ~KeepAliveServer();
  KeepAliveServer(const KeepAliveServer&) = delete;
  KeepAliveServer& operator=(const KeepAliveServer&) = delete;

  int port() const { return port_; }
  // The head (start line and headers, without the empty line) of every request
  // received, in order.
  std::vector<std::string> requests() const;
  int connections() const;
  // Connections the client closed (rather than the server).
  int closed_by_client() const;

 private:
  void serve();
  // Serves one connection; false when the server is being stopped.
  bool serve_connection(int connection, int answers);
  // One whole request (head and Content-Length body), its head into `head`;
  // false at the end of the stream or on stop.
  bool read_request(int connection, std::string& pending, std::string& head);

  std::vector<int> answered_;
  Reply reply_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};  // closing the write end stops the server
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  int connections_ = 0;
  int closed_by_client_ = 0;
  std::thread thread_;
};

// An HTTP/1.1 200 answer with this body, keeping the connection open.
std::string kept_alive_reply(const std::string& body);

// What a misconfigured proxy or a hostile endpoint answers: a 403 AWS error
// whose message quotes the request's head (Authorization and security-token
// headers included), and the connection closed after it.
std::string echoing_error_reply(const std::string& head);

}  // namespace varnmoor::testing
