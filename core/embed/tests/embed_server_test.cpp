#include "core/embed/embed_server.hpp"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "core/text/form_urlencoded.hpp"
#include "core/logging/capture.hpp"

namespace plivor::embed {
namespace {

std::string form(const std::vector<std::pair<std::string, std::string>>& pairs) {
  return text::serialize_form_urlencoded(pairs);
}

namespace net = boost::asio;
using tcp = net::ip::tcp;

// A blocking loopback client whose reads give up after 10 s, so a server that never answers
// fails the test instead of hanging it.
class Client {
 public:
  explicit Client(std::uint16_t port) : socket_(io_) {
    socket_.connect(tcp::endpoint(net::ip::address_v4::loopback(), port));
    timeval tv{10, 0};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  void send(std::string_view bytes) { net::write(socket_, net::buffer(bytes)); }
  // Everything until the server closes the connection.
  std::string read_all() {
    std::string out;
    boost::system::error_code ec;
    net::read(socket_, net::dynamic_buffer(out), ec);
    return out;
  }
  // One response head and its announced body, leaving the connection open.
  std::string read_response() {
    std::string out;
    char c;
    while (out.find("\r\n\r\n") == std::string::npos && socket_.read_some(net::buffer(&c, 1)) == 1) out += c;
    std::smatch m;
    if (std::regex_search(out, m, std::regex("Content-Length: (\\d+)"))) {
      std::string body(std::stoul(m[1]), '\0');
      net::read(socket_, net::buffer(body));
      out += body;
    }
    return out;
  }

 private:
  net::io_context io_;
  tcp::socket socket_;
};

std::string request(std::string_view method, std::string_view target, std::string_view host,
                    std::string_view extra = "Connection: close\r\n") {
  return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n" +
         std::string(extra) + "\r\n";
}

std::string status_line(const std::string& response) { return response.substr(0, response.find("\r\n")); }

// The header names in the order they came.
std::vector<std::string> header_names(const std::string& response) {
  std::vector<std::string> names;
  std::size_t at = response.find("\r\n") + 2;
  for (;;) {
    const auto end = response.find("\r\n", at);
    if (end == at || end == std::string::npos) break;
    names.push_back(response.substr(at, response.find(':', at) - at));
    at = end + 2;
  }
  return names;
}

std::string body_of(const std::string& response) {
  const auto at = response.find("\r\n\r\n");
  return at == std::string::npos ? "" : response.substr(at + 4);
}

class EmbedServerTest : public testing::Test {
 protected:
  EmbedServer start(EmbedServerOptions options = {}) {
    auto server = start_embed_server(rt_, std::move(options));
    if (!server) throw std::runtime_error(server.error().message());
    return std::move(*server);
  }
  static std::string host_of(const EmbedServer& s) { return "127.0.0.1:" + std::to_string(s.addr().port()); }
  static std::string valid_target(const EmbedServer& s) {
    return s.path() + "?" + form({{"src", "https://p.example/v?a=1&b=2"}, {"title", "Clip"}});
  }

  runtime::Runtime rt_{runtime::RuntimeOptions{2, 1}};
};

TEST_F(EmbedServerTest, RootAndOriginHaveTheirForms) {
  auto a = start();
  auto b = start();
  const std::regex root("http://127\\.0\\.0\\.1:(\\d+)/([A-Za-z0-9_-]{32})/embed");
  std::smatch ma, mb;
  const std::string ra = embed_root_url(a), rb = embed_root_url(b);
  ASSERT_TRUE(std::regex_match(ra, ma, root)) << ra;
  ASSERT_TRUE(std::regex_match(rb, mb, root)) << rb;
  EXPECT_EQ(std::stoi(ma[1]), a.addr().port());
  EXPECT_NE(ma[1], mb[1]);
  EXPECT_NE(ma[2], mb[2]);
  EXPECT_EQ(a.path().size(), 39u);
  EXPECT_EQ(embed_server_origin(a), "http://127.0.0.1:" + std::to_string(a.addr().port()) + "/");
  EXPECT_EQ(a.addr().address().to_string(), "127.0.0.1");
}

TEST_F(EmbedServerTest, AnswersThePageWithItsHeadersInOrder) {
  auto s = start();
  Client get(s.addr().port());
  get.send(request("GET", valid_target(s), host_of(s)));
  const std::string page = get.read_all();
  EXPECT_EQ(status_line(page), "HTTP/1.1 200 OK");
  const std::vector<std::string> want = {"content-type", "content-security-policy", "referrer-policy",
                                         "x-content-type-options", "cache-control"};
  auto names = header_names(page);
  ASSERT_GE(names.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5), want);
  EXPECT_NE(body_of(page).find("<iframe src=\"https://p.example/v?a=1&amp;b=2\" title=\"Clip\""), std::string::npos);

  Client head(s.addr().port());
  head.send(request("HEAD", valid_target(s), host_of(s)));
  const std::string head_answer = head.read_all();
  EXPECT_EQ(status_line(head_answer), "HTTP/1.1 200 OK");
  EXPECT_EQ(header_names(head_answer), names);
  EXPECT_EQ(body_of(head_answer), "");
  EXPECT_NE(head_answer.find("Content-Length: " + std::to_string(body_of(page).size())), std::string::npos);
}

TEST_F(EmbedServerTest, RoutesOnlyTheOnePath) {
  auto s = start();
  const std::string other_token = "/" + std::string(32, 'A') + "/embed";
  struct Case {
    std::string method, target, host, status;
  };
  const std::vector<Case> cases = {
      {"GET", "/", host_of(s), "HTTP/1.1 404 Not Found"},
      {"GET", s.path() + "/", host_of(s), "HTTP/1.1 404 Not Found"},
      {"GET", s.path().substr(0, 33), host_of(s), "HTTP/1.1 404 Not Found"},
      {"GET", other_token, host_of(s), "HTTP/1.1 404 Not Found"},
      {"POST", s.path(), host_of(s), "HTTP/1.1 405 Method Not Allowed"},
      {"PUT", s.path(), host_of(s), "HTTP/1.1 405 Method Not Allowed"},
      {"OPTIONS", s.path(), host_of(s), "HTTP/1.1 405 Method Not Allowed"},
      {"GET", valid_target(s), "localhost:" + std::to_string(s.addr().port()), "HTTP/1.1 400 Bad Request"},
      {"GET", valid_target(s), "127.0.0.1", "HTTP/1.1 400 Bad Request"},
      {"GET", s.path(), host_of(s), "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& c : cases) {
    Client client(s.addr().port());
    client.send(request(c.method, c.target, c.host));
    const std::string answer = client.read_all();
    EXPECT_EQ(status_line(answer), c.status) << c.method << " " << c.target;
    EXPECT_EQ(body_of(answer), "") << c.target;
    const auto names = header_names(answer);
    const bool secured = std::find(names.begin(), names.end(), "content-security-policy") != names.end();
    EXPECT_EQ(secured, c.status.ends_with("400 Bad Request")) << c.method << " " << c.target;
    if (c.status.ends_with("405 Method Not Allowed")) {
      EXPECT_NE(answer.find("allow: GET,HEAD\r\n"), std::string::npos);
    }
  }
}

TEST_F(EmbedServerTest, ReadsLargeHeadsUpToTheLimit) {
  auto s = start();
  // A source of 8100 characters whose path is all "~", which the front end percent-encodes: with
  // more query beside it the head is far above Beast's default limit and within ours.
  const std::string src = "https://p.example/" + std::string(8100 - 18, '~');
  Client ok(s.addr().port());
  ok.send(request("GET", s.path() + "?" + form({{"src", src}, {"title", "t"}}) + "&pad=" + std::string(60000, 'x'),
                  host_of(s)));
  const std::string page = ok.read_all();
  EXPECT_EQ(status_line(page), "HTTP/1.1 200 OK");
  EXPECT_NE(page.find(src), std::string::npos);

  Client huge(s.addr().port());
  huge.send(request("GET", s.path() + "?pad=" + std::string(140 * 1024, 'x'), host_of(s)));
  const std::string refused = huge.read_all();
  EXPECT_EQ(status_line(refused), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(refused.find("content-security-policy"), std::string::npos);
}

TEST_F(EmbedServerTest, KeepsConnectionsAliveAndClosesSilentOnes) {
  auto s = start();
  Client kept(s.addr().port());
  for (int i = 0; i < 2; ++i) {
    kept.send(request("GET", valid_target(s), host_of(s), ""));
    EXPECT_EQ(status_line(kept.read_response()), "HTTP/1.1 200 OK");
  }
  Client with_body(s.addr().port());
  with_body.send("POST " + s.path() + " HTTP/1.1\r\nHost: " + host_of(s) + "\r\nContent-Length: 5\r\n\r\nhello");
  const std::string answer = with_body.read_all();  // closed after the answer: the body is never read
  EXPECT_EQ(status_line(answer), "HTTP/1.1 405 Method Not Allowed");

  EmbedServerOptions short_bounds;
  short_bounds.head_timeout = std::chrono::milliseconds(300);
  short_bounds.idle_timeout = std::chrono::milliseconds(300);
  auto quick = start(short_bounds);
  Client idle(quick.addr().port());
  idle.send(request("GET", valid_target(quick), host_of(quick), ""));
  EXPECT_EQ(status_line(idle.read_response()), "HTTP/1.1 200 OK");
  EXPECT_EQ(idle.read_all(), "");  // closed once idle
  Client silent(quick.addr().port());
  EXPECT_EQ(silent.read_all(), "");
  Client slow(quick.addr().port());
  slow.send("GET / HTTP/1.1\r\n");
  EXPECT_EQ(slow.read_all(), "");
}

TEST_F(EmbedServerTest, StopsWhenTheHandleIsDropped) {
  logging::ScopedCapture capture;
  auto server = std::make_unique<EmbedServer>(start());
  const auto port = server->addr().port();
  const auto host = host_of(*server);
  const auto target = valid_target(*server);
  auto task = server->task();

  Client idle(port);  // connected, never sends
  Client kept(port);
  kept.send(request("GET", target, host, ""));
  EXPECT_EQ(status_line(kept.read_response()), "HTTP/1.1 200 OK");

  server.reset();
  task.wait();  // within the stop deadline, not the 10 s and 30 s read bounds
  EXPECT_EQ(idle.read_all(), "");
  EXPECT_EQ(kept.read_all(), "");
  EXPECT_THROW(Client{port}, boost::system::system_error);
  EXPECT_TRUE(capture.find(kEmbedTarget,
                           "remote players are unavailable until plivor restarts; local img, audio and video remain supported")
                  .empty());
}

TEST_F(EmbedServerTest, StartFailuresSayWhatFailed) {
  EmbedServerOptions no_random;
  no_random.make_token = [] { return std::expected<std::string, std::string>(std::unexpected("no entropy")); };
  auto path = start_embed_server(rt_, no_random);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().message(), "cannot create the private media embed path: no entropy");

  EmbedServerOptions absent;
  absent.address = net::ip::make_address("192.0.2.1");  // on no interface of this machine
  auto bind = start_embed_server(rt_, absent);
  ASSERT_FALSE(bind);
  EXPECT_TRUE(bind.error().message().starts_with("cannot start the media embed server on 127.0.0.1: "))
      << bind.error().message();
  EXPECT_GT(bind.error().message().size(), std::string_view("cannot start the media embed server on 127.0.0.1: ").size());
}

// Many sockets at once: the soft descriptor limit raised to the hard one.
void raise_descriptor_limit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

int connect_raw(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// Connections that send their head one byte at a time and connect again whenever the server
// cuts one, as long as the object lives.
class SlowClients {
 public:
  SlowClients(std::uint16_t port, std::size_t count) : port_(port), fds_(count, -1) {
    for (auto& fd : fds_) fd = connect_raw(port_);
    thread_ = std::thread([this] { run(); });
  }
  ~SlowClients() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  std::size_t cut() const { return cut_; }

 private:
  void run() {
    static constexpr std::string_view kHead = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    std::vector<std::size_t> sent(fds_.size(), 0);
    while (!stop_) {
      for (std::size_t i = 0; i < fds_.size(); ++i) {
        char answer[512];
        const ssize_t n = fds_[i] < 0 ? 0 : ::recv(fds_[i], answer, sizeof answer, MSG_DONTWAIT);
        if (n >= 0) {  // closed by the server, or answered (503): connect again
          if (fds_[i] >= 0) {
            ::close(fds_[i]);
            ++cut_;
          }
          fds_[i] = connect_raw(port_);
          sent[i] = 0;
          continue;
        }
        const char byte = sent[i] < kHead.size() ? kHead[sent[i]] : 'a';
        if (::send(fds_[i], &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) ++sent[i];
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  const std::uint16_t port_;
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> cut_{0};
  std::thread thread_;
};

// Another user holding connections and our own user sending heads byte by byte, as an attacker
// would: the first are closed by the owner check before a byte is read, the second are cut at
// the head deadline or give way to new connections, and every real request is answered.
TEST_F(EmbedServerTest, OtherUsersAndSlowHeadsCannotKeepRequestsOut) {
  raise_descriptor_limit();
  logging::ScopedCapture capture;
  auto s = start();
  const auto port = s.addr().port();

  FILE* foreign = nullptr;
  if (::geteuid() == 0) {
    // 300 connections from uid 65534; it prints how many the server closed unanswered.
    const std::string script =
        "import socket,sys\n"
        "socks=[socket.create_connection(('127.0.0.1'," + std::to_string(port) + ")) for _ in range(300)]\n"
        "closed=0\n"
        "for s in socks:\n"
        "    s.settimeout(10)\n"
        "    try:\n"
        "        closed += s.recv(100) == b''\n"
        "    except ConnectionResetError:\n"
        "        closed += 1\n"
        "    except OSError:\n"
        "        pass\n"
        "print(closed, flush=True)\n";
    const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 -c \"" + script + "\"";
    foreign = ::popen(command.c_str(), "r");
    ASSERT_NE(foreign, nullptr);
  }
  {
    SlowClients slow(port, 300);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let them take every slot
    int answered = 0;
    // Spread over more than one head deadline, so the slow clients are cut and come back meanwhile.
    const auto until_cut = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    for (int i = 0; i < 50; ++i) {
      Client real(port);
      real.send(request("GET", valid_target(s), host_of(s)));
      answered += status_line(real.read_all()) == "HTTP/1.1 200 OK";
      std::this_thread::sleep_until(until_cut - std::chrono::milliseconds(120) * (49 - i));
    }
    EXPECT_EQ(answered, 50);
    EXPECT_GE(slow.cut(), 300u);  // the head deadline passed: each was cut once at least
  }
  if (foreign) {
    char line[32] = {};
    ASSERT_NE(std::fgets(line, sizeof line, foreign), nullptr);
    EXPECT_EQ(std::string(line), "300\n");
    EXPECT_EQ(::pclose(foreign), 0);
    auto rejected = capture.find(kEmbedTarget, "rejected connection from another local user");
    ASSERT_EQ(rejected.size(), 1u);
    EXPECT_EQ(rejected[0].fields.dump(), R"({"uid":65534})");
  } else {
    std::printf("skip: the other-user part needs root to run a client as uid 65534\n");
  }
}

// When no open connection is waiting for a head, a new one is answered 503 and warned of once.
TEST_F(EmbedServerTest, AFullTableAnswers503) {
  logging::ScopedCapture capture;
  EmbedServerOptions few;
  few.max_connections = 8;  // up to three 503 answers under way at once
  few.replace_after = std::chrono::hours(1);  // nobody gives way
  auto s = start(few);
  std::vector<std::unique_ptr<Client>> held;
  for (int i = 0; i < 8; ++i) held.push_back(std::make_unique<Client>(s.addr().port()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // accepted and in the table
  for (int i = 0; i < 2; ++i) {
    Client late(s.addr().port());
    late.send(request("GET", valid_target(s), host_of(s)));
    const std::string answer = late.read_all();
    EXPECT_EQ(status_line(answer), "HTTP/1.1 503 Service Unavailable") << answer;
    EXPECT_EQ(body_of(answer), "");
  }
  EXPECT_EQ(capture.find(kEmbedTarget, "refusing new connections: every open connection is serving a request").size(), 1u);
  held.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // their ends are seen
  Client after(s.addr().port());
  after.send(request("GET", valid_target(s), host_of(s)));
  EXPECT_EQ(status_line(after.read_all()), "HTTP/1.1 200 OK");
}

// The program's exit: the runtime stops with the server serving, with its handle dropped at the
// same time, or while it drains; none of it is a failure of the server.
TEST(EmbedServerStop, AStopLogsNothing) {
  for (int order = 0; order < 3; ++order) {
    logging::ScopedCapture capture;
    {
      runtime::Runtime rt({2, 1});
      auto server = start_embed_server(rt);
      ASSERT_TRUE(server.has_value());
      Client idle(server->addr().port());  // an open connection keeps the drain waiting
      std::optional<EmbedServer> handle(std::move(*server));
      if (order == 1) handle.reset();
      if (order == 2) {
        handle.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      rt.stop();
      handle.reset();
    }
    EXPECT_TRUE(capture.find(kEmbedTarget, "remote players are unavailable until plivor restarts; local img, audio and video remain supported")
                    .empty())
        << order;
    for (const auto& event : capture.events()) EXPECT_NE(event.level, logging::Level::error) << order << event.message;
  }
}

}  // namespace
}  // namespace plivor::embed
