// The editor connection's transport: one outgoing TCP connection, a small message buffer and
// length-prefixed frames written reliably on a non-blocking socket. The program only sends.
// Nothing here prints: every failure is silent and reported through return values only.
#pragma once

#include <cstdint>

constexpr int MAX_NETMESSAGE = 1024;
constexpr int NET_HEADER_BYTES = 4;

// An IPv4 address and port, both in network byte order.
struct NetAddress {
  uint32_t address = 0;
  uint16_t port = 0;
};

struct NetConnection {
  int socket = -1;
  NetAddress peer;
};

// The first four bytes of data are the frame's length header; size counts them.
struct NetMessage {
  unsigned char data[MAX_NETMESSAGE];
  int32_t size;
};

// Parses "a.b.c.d:port": four decimal octets 0..255 and a port 1..65535, nothing else.
// Returns false (and leaves out alone) for anything else; host names are not resolved.
bool StringToAddress(const char* text, NetAddress* out);

// Starts the platform socket layer (nothing to do on POSIX systems).
bool WINS_Init();
// A TCP socket bound to any local address and the given port (0: any), TCP_NODELAY on;
// -1 on failure.
int WINS_OpenReliableSocket(int port);
// Connects (blocking), then switches the socket to non-blocking mode; false on failure.
bool WINS_Connect(int socket, const NetAddress& address);
// Writes all bytes, waiting while the socket would block; false after a write error or when
// no byte could be written for the give-up time. Never raises SIGPIPE.
bool WINS_Write(int socket, const unsigned char* data, int length);
void WINS_CloseSocket(int socket);

// How long a write may make no progress before it is given up (default 30 seconds).
void SetNetSendGiveUpMilliseconds(int ms);

// A connection to the address text, or null (bad address, no socket, refused...).
NetConnection* Net_Connect(const char* address, int localPort);
// Frames and writes the message; true when every byte went out. After false the stream may
// end in a partial frame: the connection must not be used for further frames.
bool Net_Send(NetConnection* connection, NetMessage* message);
// Closes the socket and releases the record (null is allowed).
void Net_Close(NetConnection* connection);

void NMSG_Clear(NetMessage* message);
// Appends text and its zero byte; a text that would not fit leaves the message unchanged.
void NMSG_WriteString(NetMessage* message, const char* text);
