#include "host/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "ports/app_dirs.h"
#include "ports/files.h"

namespace pelmoran::host {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// However many peers stay silent within their budget, a new one is read at once (the oldest makes
// room).
constexpr std::size_t kMaxPeers = 16;
constexpr auto kAnswerBudget = std::chrono::seconds(5);
constexpr int kConnectAttempts = 30;  // the first start may not listen yet
constexpr auto kConnectPause = std::chrono::milliseconds(100);
constexpr int kRelockAttempts = 10;  // after a hand-off that failed
constexpr char kReceipt = 1;

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

std::optional<std::uint32_t> get_u32(std::string_view& in) {
  if (in.size() < 4) return std::nullopt;
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(in[i])) << (8 * i);
  in.remove_prefix(4);
  return v;
}

// One peer's frame as it arrives, read only as far as the peer has sent.
class PeerFrame {
 public:
  enum class Step { kMore, kComplete, kDrop };

  PeerFrame(ports::LocalStream stream, Clock::duration budget)
      : stream_(std::move(stream)), deadline_(Clock::now() + budget) {}

  const ports::LocalStream& stream() const { return stream_; }
  Clock::time_point deadline() const { return deadline_; }

  // Takes what has arrived, without waiting.
  Step read_available() {
    const std::size_t total = bytes_.size() < 4 ? 4 : 4 + body_size_;
    const std::size_t had = bytes_.size();
    bytes_.resize(total);
    const auto n = stream_.receive(bytes_.data() + had, total - had, Clock::now());
    if (!n || *n == 0) return Step::kDrop;
    bytes_.resize(had + *n);
    if (had < 4 && bytes_.size() == 4) {
      std::string_view header(bytes_);
      body_size_ = *get_u32(header);
      if (body_size_ > kMaxStartMessage) return Step::kDrop;
    }
    return bytes_.size() == 4 + body_size_ ? Step::kComplete : Step::kMore;
  }

  // The message, with the receipt sent to the peer; nothing when the frame does not decode.
  std::optional<StartMessage> take() {
    auto message = decode_start_message(std::string_view(bytes_).substr(4));
    if (message) stream_.send_all(std::string_view(&kReceipt, 1), deadline_);
    return message;
  }

 private:
  ports::LocalStream stream_;
  Clock::time_point deadline_;
  std::string bytes_;
  std::size_t body_size_ = 0;
};

// The lock is ours after all, within a moment: its holder has ended.
bool lock_let_go(int lock_fd) {
  for (int attempt = 0; attempt < kRelockAttempts; ++attempt) {
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) return true;
    std::this_thread::sleep_for(kConnectPause);
  }
  return false;
}

std::string errno_text(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

std::string frame_of(const std::string& body) {
  std::string frame;
  put_u32(frame, static_cast<std::uint32_t>(body.size()));
  return frame + body;
}

// Sends one frame to the running instance; nullopt when it took it, else why not. `closed_unread`:
// it closed the connection without a receipt, as a copy that cannot read the frame does.
std::optional<Error> send_frame(const fs::path& socket_path, const std::string& frame, bool& closed_unread) {
  closed_unread = false;
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    auto connected = ports::connect_local(socket_path, kAnswerBudget);
    if (!connected) {
      const int code = connected.error().os_error();
      if (code == ENOENT || code == ECONNREFUSED) {
        std::this_thread::sleep_for(kConnectPause);
        continue;
      }
      if (code == EACCES) return Error::other("the instance socket belongs to another user");
      return Error::other("connect to the running instance: " + connected.error().text());
    }
    auto& stream = connected.value();
    const auto deadline = Clock::now() + kAnswerBudget;
    char receipt = 0;
    const auto received = stream.send_all(frame, deadline) ? stream.receive(&receipt, 1, deadline) : std::nullopt;
    closed_unread = received == std::size_t{0};
    if (received != std::size_t{1} || receipt != kReceipt)
      return Error::other("the running instance did not take the command line");
    return std::nullopt;
  }
  return Error::other("the running instance does not listen");
}

Result<SingleInstance::Acquired> hand_off(const fs::path& socket_path, const StartMessage& self) {
  auto body = encode_start_message(self);
  if (!body) return err(Error::other("command line too long to hand to the running instance"));
  bool closed_unread = false;
  auto refused = send_frame(socket_path, frame_of(*body), closed_unread);
  if (refused && closed_unread && !self.activation_token.empty()) {
    // A running copy of an earlier version cannot read the token's part and closes unanswered:
    // it gets the rest, which is all it knows of. Any other failure is not retried, so that a
    // copy that took the line late never gets it twice.
    StartMessage plain = self;
    plain.activation_token.clear();
    if (auto plain_body = encode_start_message(plain))
      refused = send_frame(socket_path, frame_of(*plain_body), closed_unread);
  }
  if (refused) return err(std::move(*refused));
  return SingleInstance::Acquired(SingleInstance::HandedOff{});
}

// The profile's lock names the socket of its holder: the path and a line break, written whole once
// the holder listens. Nothing while it has not yet, or what it says is no socket's path.
constexpr std::size_t kMostSocketNameBytes = 4096;

int open_lock(const fs::path& path) { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); }

// The failure of the call that just set errno, with `fd` closed.
Error closing(int fd, std::string_view what) {
  Error failed = Error::other(errno_text(what));
  ::close(fd);
  return failed;
}

bool name_socket(int lock_fd, const fs::path& socket_path) {
  const std::string text = socket_path.string() + "\n";
  return ::pwrite(lock_fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

std::optional<fs::path> socket_named_by(int lock_fd) {
  std::string text(kMostSocketNameBytes, '\0');
  const ssize_t n = ::pread(lock_fd, text.data(), text.size(), 0);
  if (n <= 0) return std::nullopt;
  text.resize(static_cast<std::size_t>(n));
  if (text.back() != '\n') return std::nullopt;
  text.pop_back();
  if (text.find('\n') != std::string::npos || text.find('\0') != std::string::npos) return std::nullopt;
  fs::path path(text);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// Another start holds the profile's lock: the command line goes to the socket it names, as soon as
// it names one. Nothing when it lets go of the lock instead (it was ending): this start takes its
// place.
std::optional<Result<SingleInstance::Acquired>> hand_off_to_profile_holder(int lock_fd, const StartMessage& self) {
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    if (auto socket_path = socket_named_by(lock_fd)) {
      auto handed = hand_off(*socket_path, self);
      if (handed || !lock_let_go(lock_fd)) return handed;
      return std::nullopt;
    }
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) return std::nullopt;
    std::this_thread::sleep_for(kConnectPause);
  }
  return Result<SingleInstance::Acquired>(err(Error::other("the running launcher does not say where it listens")));
}

}  // namespace

std::optional<std::string> encode_start_message(const StartMessage& message) {
  std::string body;
  put_u32(body, static_cast<std::uint32_t>(message.args.size() + 1));
  auto add = [&](const std::string& item) {
    put_u32(body, static_cast<std::uint32_t>(std::min<std::size_t>(item.size(), UINT32_MAX)));
    body += item;
    return body.size() <= kMaxStartMessage;
  };
  if (message.args.size() >= kMaxStartMessage || !add(message.cwd)) return std::nullopt;
  for (const auto& a : message.args) {
    if (!add(a)) return std::nullopt;
  }
  if (!message.activation_token.empty()) {
    if (!is_activation_token(message.activation_token)) return std::nullopt;
    put_u32(body, kActivationTokenTag);
    if (!add(message.activation_token)) return std::nullopt;
  }
  return body;
}

std::optional<StartMessage> decode_start_message(std::string_view body) {
  if (body.size() > kMaxStartMessage) return std::nullopt;
  auto count = get_u32(body);
  // Every item takes at least its 4-byte length, which bounds the count by the body.
  if (!count || *count == 0 || *count > body.size() / 4) return std::nullopt;
  StartMessage out;
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto len = get_u32(body);
    if (!len || *len > body.size()) return std::nullopt;
    std::string item(body.substr(0, *len));
    body.remove_prefix(*len);
    if (i == 0)
      out.cwd = std::move(item);
    else
      out.args.push_back(std::move(item));
  }
  if (body.empty()) return out;
  // What may follow is the token's part and nothing else.
  auto tag = get_u32(body);
  auto len = tag && *tag == kActivationTokenTag ? get_u32(body) : std::nullopt;
  if (!len || *len != body.size() || !is_activation_token(body)) return std::nullopt;
  out.activation_token = std::string(body);
  return out;
}

bool is_activation_token(std::string_view token) {
  if (token.empty() || token.size() > kMaxActivationToken) return false;
  return std::all_of(token.begin(), token.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

std::string activation_token_from_environment() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    if (value && is_activation_token(value)) return value;
  }
  return {};
}

Result<fs::path> instance_dir() {
  // Only a runtime folder of this user's own: in a shared one another user could hold the lock or
  // the socket's name first, and every start would end handing its command line to nobody.
  if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v && fs::path(v).is_absolute()) {
    if (ports::check_private_dir(v)) return fs::path(v);
  }
  // Not in /tmp, where any user could make the folder first: under the user's own cache folder.
  auto cache = ports::user_cache_dir();
  if (!cache) return err(Error::other("no runtime folder: neither XDG_RUNTIME_DIR nor HOME is set"));
  fs::path dir = *cache / ports::kAppIdentifier / "run";
  if (auto made = ports::make_private_dir(dir); !made)
    return err(Error::other(dir.string() + ": " + made.error().text()));
  return dir;
}

Result<fs::path> profile_lock_file() {
  auto profile = ports::roaming_app_dir();
  if (!profile) return err(Error::other("no profile folder: neither XDG_CONFIG_HOME nor HOME is set"));
  std::error_code ec;
  fs::create_directories(*profile, ec);
  if (ec) return err(Error::other(profile->string() + ": " + Error::io(ec).text()));
  return *profile / "instance.lock";
}

namespace {

// The profile's lock, held: -1 with `why` filled when it cannot be had. A start that handed its
// command line to the holder is `handed`.
int hold_profile_lock(const fs::path& path, const StartMessage& self,
                      std::optional<Result<SingleInstance::Acquired>>& handed, std::string& why) {
  if (path.empty()) {
    why = "no profile folder";
    return -1;
  }
  const int fd = open_lock(path);
  if (fd < 0) {
    why = errno_text("open " + path.string());
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      why = closing(fd, "lock " + path.string()).text();
      return -1;
    }
    handed = hand_off_to_profile_holder(fd, self);
    if (handed) {
      ::close(fd);
      return -1;
    }
  }
  // Ours now: it names no socket until this start listens.
  if (::ftruncate(fd, 0) != 0) {
    why = closing(fd, "clear " + path.string()).text();
    return -1;
  }
  return fd;
}

void close_if_held(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

Result<SingleInstance::Acquired> SingleInstance::acquire(const InstancePlaces& places, std::string_view name,
                                                         const StartMessage& self, OnSecondStart on_second_start,
                                                         std::chrono::milliseconds peer_budget) {
  std::optional<Result<Acquired>> handed_to_holder;
  std::string without_profile_lock;
  int profile_fd = hold_profile_lock(places.profile_lock, self, handed_to_holder, without_profile_lock);
  if (handed_to_holder) return std::move(*handed_to_holder);

  const fs::path lock_path = places.runtime_dir / (std::string(name) + ".lock");
  const fs::path socket_path = places.runtime_dir / (std::string(name) + ".sock");
  const int lock_fd = open_lock(lock_path);
  if (lock_fd < 0) {
    Error failed = Error::other(errno_text("open " + lock_path.string()));
    close_if_held(profile_fd);
    return err(std::move(failed));
  }
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      Error failed = closing(lock_fd, "lock " + lock_path.string());
      close_if_held(profile_fd);
      return err(std::move(failed));
    }
    // A copy of an earlier version runs here, holding only this folder's lock; or one of this
    // version that could not have the profile's lock either.
    auto handed = hand_off(socket_path, self);
    // A copy that was killed holds its lock and socket until its last thread has ended, and
    // takes nothing meanwhile: once it has let go, this start is the running one.
    if (handed || !lock_let_go(lock_fd)) {
      ::close(lock_fd);
      close_if_held(profile_fd);
      return handed;
    }
  }

  // We hold the lock: any socket file left there is from a process that has ended.
  auto listener = ports::LocalListener::listen_local(socket_path);
  if (!listener) {
    ::close(lock_fd);
    close_if_held(profile_fd);
    return err(Error::other("listen on " + socket_path.string() + ": " + listener.error().text()));
  }
  if (profile_fd >= 0 && !name_socket(profile_fd, socket_path)) {
    // A lock that names nothing would keep every later start waiting: it goes.
    without_profile_lock = closing(profile_fd, "write " + places.profile_lock.string()).text();
    profile_fd = -1;
  }
  return Acquired(std::unique_ptr<SingleInstance>(new SingleInstance(profile_fd, lock_fd, std::move(listener).value(),
                                                                     std::move(on_second_start), peer_budget,
                                                                     std::move(without_profile_lock))));
}

SingleInstance::SingleInstance(int profile_lock_fd, int lock_fd, ports::LocalListener listener, OnSecondStart cb,
                               std::chrono::milliseconds peer_budget, std::string without_profile_lock)
    : profile_lock_fd_(profile_lock_fd),
      lock_fd_(lock_fd),
      listener_(std::move(listener)),
      on_second_start_(std::move(cb)),
      peer_budget_(peer_budget),
      without_profile_lock_(std::move(without_profile_lock)) {
  thread_ = std::thread([this] { serve(); });
}

SingleInstance::~SingleInstance() {
  listener_.interrupt();
  if (thread_.joinable()) thread_.join();
  listener_.close();
  ::close(lock_fd_);
  close_if_held(profile_lock_fd_);
}

void SingleInstance::serve() {
  std::vector<PeerFrame> peers;
  for (;;) {
    std::vector<const ports::LocalStream*> streams;
    auto wake = ports::Deadline::max();
    for (const auto& peer : peers) {
      streams.push_back(&peer.stream());
      wake = std::min(wake, peer.deadline());
    }
    const auto ready = ports::wait_readable(&listener_, streams, wake);

    std::vector<PeerFrame> waiting;
    for (std::size_t i = 0; i < peers.size(); ++i) {
      const auto step = ready.streams[i] ? peers[i].read_available() : PeerFrame::Step::kMore;
      if (step == PeerFrame::Step::kComplete) {
        auto message = peers[i].take();
        if (message && on_second_start_) on_second_start_(std::move(*message));
      } else if (step == PeerFrame::Step::kMore && Clock::now() < peers[i].deadline()) {
        waiting.push_back(std::move(peers[i]));
      }
    }
    peers = std::move(waiting);

    // At most a bound's worth per round, so that a flood cannot keep the waiting ones unread.
    for (std::size_t taken = 0; ready.listener && taken < kMaxPeers; ++taken) {
      auto client = listener_.accept(Clock::now());
      if (!client) {
        if (taken == 0) return;  // it was pending, so nothing means interrupted or failed
        break;
      }
      if (!client->peer_is_same_user()) continue;
      if (peers.size() == kMaxPeers) peers.erase(peers.begin());
      peers.emplace_back(std::move(*client), peer_budget_);
    }
  }
}

}  // namespace pelmoran::host
