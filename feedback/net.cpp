/*
 * Parses a numeric address, connects a TCP socket to it and writes length-prefixed frames, giving
 * up on a peer that stops reading. A message is cleared, filled by NMSG_WriteString and handed to
 * Net_Send, which fills in the header that clearing left room for and passes the bytes to
 * WINS_Write. The socket turns non-blocking once connected, so that a write can time its own
 * waits. Nothing here takes a lock, so callers must keep sends on one connection from overlapping.
 */
#include "feedback/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

namespace {

// A write that waits this long for the peer without a single byte going out is given up.
std::atomic<int> g_giveUpMs{30000};
constexpr int kRetryWaitMs = 1000;

// Reads a decimal number of at most maxDigits digits from text at *pos.
bool ReadNumber(const char* text, int* pos, int maxDigits, long* value) {
  int start = *pos;
  long v = 0;
  while (text[*pos] >= '0' && text[*pos] <= '9') {
    // Too many digits fail rather than being cut short, which also keeps the value from
    // overflowing. Leading zeros pass: "007" reads as 7.
    if (*pos - start >= maxDigits) return false;
    v = v * 10 + (text[*pos] - '0');
    (*pos)++;
  }
  if (*pos == start) return false;
  *value = v;
  return true;
}

}  // namespace

bool StringToAddress(const char* text, NetAddress* out) {
  if (!text) return false;
  int pos = 0;
  uint32_t octets[4];
  for (int i = 0; i < 4; i++) {
    long value;
    if (!ReadNumber(text, &pos, 3, &value) || value > 255) return false;
    octets[i] = static_cast<uint32_t>(value);
    char separator = i < 3 ? '.' : ':';
    if (text[pos] != separator) return false;
    pos++;
  }
  long port;
  if (!ReadNumber(text, &pos, 5, &port) || port < 1 || port > 65535) return false;
  // Anything left behind the port, even a blank, refuses the whole text.
  if (text[pos] != 0) return false;
  // The first octet lands in the top byte: 1, 2, 3 and 4 give 0x01020304, which htonl then puts in
  // network order.
  uint32_t host = (octets[0] << 24) | (octets[1] << 16) | (octets[2] << 8) | octets[3];
  out->address = htonl(host);
  out->port = htons(static_cast<uint16_t>(port));
  return true;
}

bool WINS_Init() { return true; }

int WINS_OpenReliableSocket(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) return -1;
  sockaddr_in local;
  memset(&local, 0, sizeof(local));
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
    close(s);
    return -1;
  }
  int on = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));  // the socket works without it too
  return s;
}

bool WINS_Connect(int socket, const NetAddress& address) {
  sockaddr_in peer;
  memset(&peer, 0, sizeof(peer));
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = address.address;
  peer.sin_port = address.port;
  int r;
  do {
    r = connect(socket, reinterpret_cast<sockaddr*>(&peer), sizeof(peer));
  } while (r != 0 && errno == EINTR);
  if (r != 0) return false;
  // Done only after connecting: on a non-blocking socket connect would return EINPROGRESS, which
  // the test above takes for a failure. The old flags are read first so that they are kept.
  int flags = fcntl(socket, F_GETFL, 0);
  if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  return true;
}

void SetNetSendGiveUpMilliseconds(int ms) { g_giveUpMs = ms; }

bool WINS_Write(int socket, const unsigned char* data, int length) {
  using Clock = std::chrono::steady_clock;
  int sent = 0;
  // Restarted whenever bytes go out, so the limit applies to a stall and not to the whole write; a
  // slow but steady peer may take longer.
  Clock::time_point lastProgress = Clock::now();
  while (sent < length) {
    // May accept only part of the data. MSG_NOSIGNAL makes a closed peer an ordinary error instead
    // of a signal that would end the process.
    ssize_t n = send(socket, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<int>(n);
      lastProgress = Clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastProgress).count();
      // With 30000 ms allowed and 29400 gone, 600 are left, and the poll below waits that long
      // instead of a full retry period.
      int left = g_giveUpMs.load() - static_cast<int>(waited);
      if (left <= 0) return false;
      // Wait for room, at most one retry period; a peer that drains its side wakes us early.
      pollfd p = {socket, POLLOUT, 0};
      // The result isn't needed: after room, a timeout or an error alike, the next send shows how
      // things stand.
      poll(&p, 1, left < kRetryWaitMs ? left : kRetryWaitMs);
      continue;
    }
    return false;  // the peer is gone, or the socket failed
  }
  return true;
}

void WINS_CloseSocket(int socket) {
  if (socket >= 0) close(socket);
}

// The record receives the socket only after a successful connect, so each failure path before that
// must close the socket itself.
NetConnection* Net_Connect(const char* address, int localPort) {
  NetAddress peer;
  if (!StringToAddress(address, &peer)) return nullptr;
  int s = WINS_OpenReliableSocket(localPort);
  if (s < 0) return nullptr;
  NetConnection* connection = new (std::nothrow) NetConnection();
  if (!connection) {
    WINS_CloseSocket(s);
    return nullptr;
  }
  if (!WINS_Connect(s, peer)) {
    delete connection;
    WINS_CloseSocket(s);
    return nullptr;
  }
  connection->socket = s;
  connection->peer = peer;
  return connection;
}

bool Net_Send(NetConnection* connection, NetMessage* message) {
  if (!connection || connection->socket < 0) return false;
  int32_t size = message->size;
  if (size < NET_HEADER_BYTES || size > MAX_NETMESSAGE) return false;
  // The length leaves out its own four bytes and is stored low byte first: "abc" with its zero
  // makes size 8, payload 4 and header bytes 4 0 0 0.
  uint32_t payload = static_cast<uint32_t>(size - NET_HEADER_BYTES);
  message->data[0] = static_cast<unsigned char>(payload & 0xff);
  message->data[1] = static_cast<unsigned char>((payload >> 8) & 0xff);
  message->data[2] = static_cast<unsigned char>((payload >> 16) & 0xff);
  message->data[3] = static_cast<unsigned char>((payload >> 24) & 0xff);
  return WINS_Write(connection->socket, message->data, size);
}

void Net_Close(NetConnection* connection) {
  if (!connection) return;
  WINS_CloseSocket(connection->socket);
  delete connection;
}

// Old bytes stay in data; text is written behind the space that Net_Send fills with the length.
void NMSG_Clear(NetMessage* message) { message->size = NET_HEADER_BYTES; }

void NMSG_WriteString(NetMessage* message, const char* text) {
  size_t length = strlen(text);
  // The total must stay below MAX_NETMESSAGE, so a cleared message takes at most 1018 characters:
  // 4 + 1018 + 1 = 1023.
  if (static_cast<size_t>(message->size) + length + 1 >= static_cast<size_t>(MAX_NETMESSAGE)) return;
  memcpy(message->data + message->size, text, length + 1);
  message->size += static_cast<int32_t>(length + 1);
}
