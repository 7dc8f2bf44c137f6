// Test side of the editor connection: a listener on 127.0.0.1 that plays the editor, and a
// parser that reads its frames and their XML the way an editor would. Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum class ListenMode {
  ReadAll,          // accept, read until the peer closes
  CloseAfterFirst,  // accept, read the first frame, close normally (the sender then meets EPIPE)
  HoldThenRead,     // accept, read nothing until Release(), then read until the peer closes
  ReadSlowly,       // accept, wait a moment so the sender fills its buffers, then read in small bites
};

class LoopbackListener {
 public:
  // receiveBuffer > 0 shrinks the accepted socket's receive buffer.
  explicit LoopbackListener(int receiveBuffer = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(fd_, 4);
    socklen_t length = sizeof(a);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackListener() {
    Release();
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  void Start(ListenMode mode) {
    thread_ = std::thread([this, mode] { Run(mode); });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // Waits (bounded) until the listener has accepted and, in CloseAfterFirst mode, closed.
  bool WaitDone() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; });
  }
  // Ends the listener and returns every byte it received.
  std::string Finish() {
    Release();
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  void Run(ListenMode mode) {
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, 30000) != 1) return SetDone();
    int c = accept(fd_, nullptr, nullptr);
    if (c < 0) return SetDone();
    if (mode == ListenMode::CloseAfterFirst) {
      ReadFirstFrame(c);
      close(c);
      return SetDone();
    }
    SetDone();
    if (mode == ListenMode::HoldThenRead) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
    }
    if (mode == ListenMode::ReadSlowly) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    size_t bite = mode == ListenMode::ReadSlowly ? 700 : 65536;
    std::vector<char> buffer(bite);
    for (;;) {
      pollfd q = {c, POLLIN, 0};
      if (poll(&q, 1, 30000) != 1) break;
      ssize_t n = read(c, buffer.data(), bite);
      if (n <= 0) break;
      received_.append(buffer.data(), static_cast<size_t>(n));
    }
    close(c);
  }
  // Reads exactly one frame, so that closing leaves nothing unread (which would reset instead).
  void ReadFirstFrame(int c) {
    size_t want = 4;
    while (received_.size() < want) {
      pollfd q = {c, POLLIN, 0};
      if (poll(&q, 1, 30000) != 1) return;
      char b;
      if (read(c, &b, 1) != 1) return;
      received_ += b;
      if (received_.size() == 4) {
        const unsigned char* h = reinterpret_cast<const unsigned char*>(received_.data());
        want = 4 + (h[0] | (h[1] << 8) | (h[2] << 16) | (static_cast<size_t>(h[3]) << 24));
      }
    }
  }
  void SetDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    changed_.notify_all();
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  bool done_ = false;
  std::string received_;
};

// Frames of the byte stream: a 32-bit little-endian length, then that many payload bytes.
struct Frames {
  std::vector<std::string> payloads;  // each with its trailing zero byte
  size_t tailBytes = 0;               // bytes of an incomplete last frame
};

inline Frames SplitFrames(const std::string& bytes) {
  Frames frames;
  size_t pos = 0;
  while (pos < bytes.size()) {
    if (bytes.size() - pos < 4) break;
    const unsigned char* h = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
    size_t n = h[0] | (h[1] << 8) | (h[2] << 16) | (static_cast<size_t>(h[3]) << 24);
    if (bytes.size() - pos - 4 < n) break;
    frames.payloads.push_back(bytes.substr(pos + 4, n));
    pos += 4 + n;
  }
  frames.tailBytes = bytes.size() - pos;
  return frames;
}

struct ParsedElement {
  std::string name;
  std::string level;  // empty when the element has no "level" attribute
  std::string text;   // its own text, children excluded
  std::vector<ParsedElement> children;
};

struct ParsedStream {
  bool wellFormed = false;
  std::string header;  // the first payload, without its zero byte
  std::vector<ParsedElement> elements;
};

inline ParsedElement ReadElement(xmlNodePtr node) {
  ParsedElement e;
  e.name = reinterpret_cast<const char*>(node->name);
  if (xmlChar* level = xmlGetProp(node, reinterpret_cast<const xmlChar*>("level"))) {
    e.level = reinterpret_cast<const char*>(level);
    xmlFree(level);
  }
  for (xmlNodePtr c = node->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE && c->content) e.text += reinterpret_cast<const char*>(c->content);
    if (c->type == XML_ELEMENT_NODE) e.children.push_back(ReadElement(c));
  }
  return e;
}

// Feeds every payload (each must end in its one zero byte) to libxml2's push parser, closes the
// root that the stream leaves open, and returns the elements below it.
inline ParsedStream ParseFeedbackFrames(const std::vector<std::string>& payloads) {
  ParsedStream stream;
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, "feedback");
  bool framesOk = true;
  for (size_t i = 0; i < payloads.size(); i++) {
    const std::string& p = payloads[i];
    if (p.empty() || p.back() != '\0' || p.find('\0') != p.size() - 1) {
      framesOk = false;
      ADD_FAILURE() << "payload " << i << " does not end in exactly one zero byte";
      continue;
    }
    if (i == 0) stream.header = p.substr(0, p.size() - 1);
    xmlParseChunk(ctxt, p.data(), static_cast<int>(p.size() - 1), 0);
  }
  const char closing[] = "</zcomp_feedback>";
  xmlParseChunk(ctxt, closing, static_cast<int>(strlen(closing)), 1);
  stream.wellFormed = framesOk && ctxt->wellFormed;
  if (ctxt->myDoc) {
    if (xmlNodePtr root = xmlDocGetRootElement(ctxt->myDoc)) {
      for (xmlNodePtr c = root->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) stream.elements.push_back(ReadElement(c));
    }
    xmlFreeDoc(ctxt->myDoc);
  }
  xmlFreeParserCtxt(ctxt);
  return stream;
}

inline ParsedStream ParseFeedbackBytes(const std::string& bytes) {
  Frames frames = SplitFrames(bytes);
  EXPECT_EQ(frames.tailBytes, 0u) << "the stream ends inside a frame";
  return ParseFeedbackFrames(frames.payloads);
}

// The texts of the "message" elements, concatenated in order.
inline std::string MessageTexts(const ParsedStream& stream) {
  std::string all;
  for (const ParsedElement& e : stream.elements)
    if (e.name == "message") all += e.text;
  return all;
}

constexpr char kStreamHeader[] = "<?xml version=\"1.0\"?><zcomp_feedback version=\"1\">";
