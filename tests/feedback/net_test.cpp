/*
 * Exercises address parsing, message building and framed sending over real TCP connections to a
 * loopback listener. A message is cleared, given a string and sent as one frame; the listener's
 * Finish then returns the bytes that arrived, which are compared with what was written. Where the
 * received bytes matter, the connection is closed before Finish, so the stream has an end.
 */
#include "feedback/net.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/feedback/loopback.h"

namespace {

struct AddressCase {
  const char* text;
  bool valid;
  const char* dotted;  // expected address when valid
  // In host byte order; 0 is only a filler for rejected texts.
  int port;
};

// GoogleTest finds this overload by argument lookup and prints the text in place of the struct's
// raw bytes.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class StringToAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(StringToAddressTest, AcceptsOnlyFourOctetsAndAPort) {
  const AddressCase& c = GetParam();
  NetAddress address;
  // Marker values: a parser that stored the octets before finding a bad port would overwrite them
  // and fail the checks in the else branch.
  address.address = 0x12345678;
  address.port = 0x9abc;
  ASSERT_EQ(StringToAddress(c.text, &address), c.valid) << c.text;
  if (c.valid) {
    char dotted[INET_ADDRSTRLEN];
    in_addr a;
    // The parsed address goes in unconverted, so it must already be in network byte order, as must
    // the port, which needs ntohs below.
    a.s_addr = address.address;
    inet_ntop(AF_INET, &a, dotted, sizeof(dotted));
    EXPECT_STREQ(dotted, c.dotted);
    EXPECT_EQ(ntohs(address.port), c.port);
  } else {
    EXPECT_EQ(address.address, 0x12345678u) << "a rejected text leaves the address alone";
    EXPECT_EQ(address.port, 0x9abc);
  }
}

// Ports 1 and 65535 are the accepted ends, with 0 and 70000 outside them. 99999999999 does not fit
// in 32 bits, and "+5" or a leading space would pass a plain strtol.
INSTANTIATE_TEST_SUITE_P(
    Texts, StringToAddressTest,
    testing::Values(AddressCase{"127.0.0.1:39000", true, "127.0.0.1", 39000},
                    AddressCase{"10.1.2.3:1", true, "10.1.2.3", 1},
                    AddressCase{"255.255.255.255:65535", true, "255.255.255.255", 65535},
                    AddressCase{"127.0.0.1", false, "", 0}, AddressCase{"127.0.0.1:", false, "", 0},
                    AddressCase{"localhost:5", false, "", 0}, AddressCase{"1.2.3:4", false, "", 0},
                    AddressCase{"1.2.3.4.5:6", false, "", 0}, AddressCase{"300.0.0.1:5", false, "", 0},
                    AddressCase{"127.0.0.1:0", false, "", 0}, AddressCase{"127.0.0.1:70000", false, "", 0},
                    AddressCase{"127.0.0.1:99999999999", false, "", 0}, AddressCase{"127.0.0.1:5x", false, "", 0},
                    AddressCase{"127.0.0.1:+5", false, "", 0}, AddressCase{"-1.0.0.1:5", false, "", 0},
                    AddressCase{" 127.0.0.1:5", false, "", 0}, AddressCase{"127.0.0.1 :5", false, "", 0},
                    AddressCase{"", false, "", 0}));

TEST(NetMessageTest, StringsThatWouldReachTheLimitAreDropped) {
  NetMessage message;
  NMSG_Clear(&message);
  // An empty message already holds the four bytes of the length prefix.
  EXPECT_EQ(message.size, 4);
  // The longest string that fits: 4 + 1018 + 1 for the zero byte = 1023.
  std::string fits(1018, 'a');
  NMSG_WriteString(&message, fits.c_str());
  EXPECT_EQ(message.size, 1023);
  EXPECT_EQ(message.data[4 + 1018], 0);

  NMSG_Clear(&message);
  NMSG_WriteString(&message, "ab");
  std::string tooLong(1019 - 3, 'b');  // 4 + 3 + 1016 + 1 = 1024: no room
  NMSG_WriteString(&message, tooLong.c_str());
  // Still 4 + 2 + 1: the long string is dropped whole, not cut to fit.
  EXPECT_EQ(message.size, 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(message.data + 4), 3), std::string("ab\0", 3));
}

TEST(NetSendTest, FramesCarryALittleEndianLengthAndTheZeroByte) {
  LoopbackListener listener;
  listener.Start(ListenMode::ReadAll);
  NetConnection* connection = Net_Connect(listener.address().c_str(), 0);
  ASSERT_NE(connection, nullptr);
  NetMessage message;
  NMSG_Clear(&message);
  NMSG_WriteString(&message, "hello");
  EXPECT_TRUE(Net_Send(connection, &message));
  Net_Close(connection);
  // The length 6 counts "hello" and its zero byte but not the prefix itself. The explicit 10 is
  // needed because the literal contains zero bytes.
  EXPECT_EQ(listener.Finish(), std::string("\x06\x00\x00\x00hello\x00", 10));
}

TEST(NetSendTest, ConnectFailsQuietlyForARejectedAddressOrAClosedPort) {
  LoopbackListener listener;
  EXPECT_EQ(Net_Connect((listener.address() + "x").c_str(), 0), nullptr);
  // A port nobody listens on: take one from a listener that is gone again.
  std::string closedAddress;
  {
    LoopbackListener gone;
    closedAddress = gone.address();
  }
  EXPECT_EQ(Net_Connect(closedAddress.c_str(), 0), nullptr);
}

// The leading number exposes lost, repeated or swapped messages: 27 gives "27:" followed by 997
// times 'b'.
std::string NumberedPayload(int i) {
  std::string text = std::to_string(i) + ":";
  text.resize(1000, static_cast<char>('a' + i % 26));
  return text;
}

// A reader that lags behind makes sends block and return partly: every byte must still arrive
// once and in order.
TEST(NetSendTest, PartialWritesResumeWhereTheyStopped) {
  LoopbackListener listener(4096);
  listener.Start(ListenMode::ReadSlowly);
  NetConnection* connection = Net_Connect(listener.address().c_str(), 0);
  ASSERT_NE(connection, nullptr);
  constexpr int kMessages = 6000;  // about 6 MB, more than both socket buffers hold
  for (int i = 0; i < kMessages; i++) {
    NetMessage message;
    NMSG_Clear(&message);
    NMSG_WriteString(&message, NumberedPayload(i).c_str());
    ASSERT_TRUE(Net_Send(connection, &message)) << i;
  }
  Net_Close(connection);
  Frames frames = SplitFrames(listener.Finish());
  EXPECT_EQ(frames.tailBytes, 0u);
  // Must stop here on a mismatch, since the loop below indexes by message number.
  ASSERT_EQ(frames.payloads.size(), static_cast<size_t>(kMessages));
  for (int i = 0; i < kMessages; i++) ASSERT_EQ(frames.payloads[i], NumberedPayload(i) + '\0') << i;
}

TEST(NetSendTest, APeerThatLeftGivesAWriteErrorNotASignal) {
  LoopbackListener listener;
  listener.Start(ListenMode::CloseAfterFirst);
  NetConnection* connection = Net_Connect(listener.address().c_str(), 0);
  ASSERT_NE(connection, nullptr);
  NetMessage message;
  NMSG_Clear(&message);
  NMSG_WriteString(&message, "first");
  ASSERT_TRUE(Net_Send(connection, &message));
  // Without this wait all the later sends could be accepted before the peer has closed.
  ASSERT_TRUE(listener.WaitDone());
  NMSG_Clear(&message);
  NMSG_WriteString(&message, "after the peer left");
  bool failed = false;
  // The first write is still accepted locally; the peer's reset makes a later one fail.
  for (int i = 0; i < 100 && !failed; i++) failed = !Net_Send(connection, &message);
  // Getting here matters too: by default, writing to a reset socket raises SIGPIPE, which would
  // end the test process.
  EXPECT_TRUE(failed);
  Net_Close(connection);
}

TEST(NetSendTest, AWriteThatMakesNoProgressIsGivenUp) {
  SetNetSendGiveUpMilliseconds(200);
  LoopbackListener listener(4096);
  listener.Start(ListenMode::HoldThenRead);
  NetConnection* connection = Net_Connect(listener.address().c_str(), 0);
  ASSERT_NE(connection, nullptr);
  NetMessage message;
  NMSG_Clear(&message);
  NMSG_WriteString(&message, std::string(1000, 'z').c_str());
  // At 1005 bytes a frame, 64000 sends are about 64 MB; the bound ends the loop if no send ever
  // fails.
  int sent = 0;
  while (sent < 64000 && Net_Send(connection, &message)) sent++;
  EXPECT_LT(sent, 64000) << "the writes never blocked";
  Net_Close(connection);
  listener.Finish();
  // The limit is not tied to a connection, so 200 ms would carry over to later tests.
  SetNetSendGiveUpMilliseconds(30000);
}

}  // namespace
