/*
 * Checks that what a program prints or sends as feedback reaches a loopback listener as framed
 * XML, and that the console and the kept document agree with it. The usual path is Connect, then
 * printing under stdout capture, then Received, which closes the connection, joins the listener
 * thread and parses its bytes. Expected texts are written unescaped because they are compared
 * after XML parsing. Settings, the connection and the document are shared by the whole process, so
 * the fixture resets state before and after each test. Fatal errors run in a child process, and
 * the parent starts reading only after that child has exited.
 */
#include "feedback/feedback.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/settings.h"
#include "common/state.h"
#include "common/threads.h"
#include "feedback/net.h"
#include "tests/feedback/loopback.h"
#include "tests/support/testsupport.h"

namespace {

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int Count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1)) n++;
  return n;
}

class FeedbackTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetAllState();
    InstallFeedback();
  }
  void TearDown() override {
    ResetAllState();
    // One test lowers this limit to 200, and later tests must not inherit that.
    SetNetSendGiveUpMilliseconds(30000);
  }
  // Connects to a fresh listener in the given mode.
  void Connect(ListenMode mode = ListenMode::ReadAll, int receiveBuffer = 0) {
    // Assigning a new listener destroys any earlier one, whose destructor joins its thread.
    listener_ = std::make_unique<LoopbackListener>(receiveBuffer);
    listener_->Start(mode);
    OpenFeedbackConnection(listener_->address());
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(FeedbackConnected());
  }
  // Disconnects and returns what the editor received, parsed.
  ParsedStream Received() {
    // Closing comes first because the listener reads until its peer closes; otherwise Finish would
    // wait for the 30 second poll limit. Closing an open connection also adds the "Disconnecting"
    // message that callers must count.
    CloseFeedbackConnection();
    return ParseFeedbackBytes(listener_->Finish());
  }
  // Null until Connect has run, so Received and direct uses of it need a Connect first.
  std::unique_ptr<LoopbackListener> listener_;
};

TEST_F(FeedbackTest, EveryPrintedMessageReachesTheEditorAsPrinted) {
  testing::internal::CaptureStdout();
  // Printed too early for the editor, so it is expected on the console and in the document but not
  // among the elements.
  Print("before the editor\n");
  Connect();
  settings.verbose = true;
  PrintMessage(MSG_VERBOSE, "detail\n");
  // Formatting turns %%s into %s and 100%% into 100%. If the result were used as a format a second
  // time, the remaining %s would be taken as a directive.
  Print("a & b < c &lt; d > e %%s 100%%\n");
  // XML parsers turn a literal carriage return and newline into a single newline, so the \r
  // arrives only if it is sent as a character reference.
  PrintMessage(MSG_WARNING, "WARNING: \"quoted\" 'text'\r\n");
  PrintMessage(MSG_ERROR, "bad\n");
  PrintMessage(MSG_CONSOLE, "console only\n");
  ParsedStream stream = Received();
  std::string console = testing::internal::GetCapturedStdout();

  EXPECT_TRUE(stream.wellFormed);
  EXPECT_EQ(stream.header, kStreamHeader);
  struct Expected {
    const char* level;
    const char* text;
  };
  const Expected expected[] = {{"0", "detail\n"},
                               {"1", "a & b < c &lt; d > e %s 100%\n"},
                               {"2", "WARNING: \"quoted\" 'text'\r\n"},
                               {"3", "bad\n"},
                               {"1", "Disconnecting\n"}};
  // The sizes must match before the loop indexes both arrays.
  ASSERT_EQ(stream.elements.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); i++) {
    EXPECT_EQ(stream.elements[i].name, "message");
    EXPECT_EQ(stream.elements[i].level, expected[i].level) << i;
    EXPECT_EQ(stream.elements[i].text, expected[i].text) << i;
  }
  EXPECT_EQ(console,
            "before the editor\ndetail\na & b < c &lt; d > e %s 100%\nWARNING: \"quoted\" 'text'\r\nbad\n"
            "console only\nDisconnecting\n");
  // The document keeps everything of levels 0 to 3, also what came before the connection.
  std::string document = FeedbackDocumentText();
  EXPECT_NE(document.find("before the editor"), std::string::npos);
  // The document holds serialised text, where each & is escaped once: the printed &lt; becomes
  // &amp;lt; here.
  EXPECT_NE(document.find("a &amp; b &lt; c &amp;lt; d"), std::string::npos);
  EXPECT_EQ(document.find("console only"), std::string::npos);
}

TEST_F(FeedbackTest, WithoutAnEditorTheConsoleIsTheSameAndClosingIsSilent) {
  testing::internal::CaptureStdout();
  Print("one & two\n");
  PrintMessage(MSG_CONSOLE, "three\n");
  CloseFeedbackConnection();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "one & two\nthree\n");
  EXPECT_NE(FeedbackDocumentText().find("one &amp; two"), std::string::npos);
}

// One element size with its expected result: the length of the element with its tags, the lengths
// of the pieces without their zero bytes, and how often the split notice appears on the console.
struct SplitCase {
  int serialisedBytes;
  std::vector<size_t> pieces;
  int splitLines;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.serialisedBytes << " serialised bytes"; }

// WithParamInterface adds only the parameter. TestWithParam would bring in testing::Test a second
// time, next to the one from FeedbackTest.
class FeedbackSplitTest : public FeedbackTest, public testing::WithParamInterface<SplitCase> {};

TEST_P(FeedbackSplitTest, LongElementsArriveInPiecesOfAtMost1014Bytes) {
  const SplitCase& c = GetParam();
  // <message level="1"> and </message> take 29 bytes around the text.
  std::string text(static_cast<size_t>(c.serialisedBytes - 29), 'x');
  Connect();
  testing::internal::CaptureStdout();
  SendFeedbackElement(NewFeedbackElement("message", text.c_str(), MSG_STANDARD));
  std::string console = testing::internal::GetCapturedStdout();
  ResetFeedback();  // closes without the farewell, so only the header and the pieces arrive
  Frames frames = SplitFrames(listener_->Finish());

  EXPECT_EQ(Count(console, "Got to split the buffer\n"), c.splitLines);
  // The extra frame is the stream header, which comes first. The split notice must not be sent as
  // well, or there would be more frames.
  ASSERT_EQ(frames.payloads.size(), c.pieces.size() + 1);
  // Each payload carries one trailing zero byte, so a piece of 1014 bytes arrives as 1015.
  for (size_t i = 0; i < c.pieces.size(); i++) EXPECT_EQ(frames.payloads[i + 1].size(), c.pieces[i] + 1) << i;
  // The parser is fed the pieces without their zero bytes, so a cut in the middle of the text must
  // join up again into one element.
  ParsedStream stream = ParseFeedbackFrames(frames.payloads);
  EXPECT_TRUE(stream.wellFormed);
  ASSERT_EQ(stream.elements.size(), 1u);
  EXPECT_EQ(stream.elements[0].text, text);
}

// The notice appears once for each full 1014 bytes, even when nothing is left over: 1013 gives
// none, 1014 gives one notice but a single piece, and 3000 gives two notices and pieces of 1014,
// 1014 and 972.
INSTANTIATE_TEST_SUITE_P(Sizes, FeedbackSplitTest,
                         testing::Values(SplitCase{3000, {1014, 1014, 972}, 2}, SplitCase{1014, {1014}, 1},
                                         SplitCase{1013, {1013}, 0}, SplitCase{2028, {1014, 1014}, 2},
                                         SplitCase{1015, {1014, 1}, 1}));

TEST_F(FeedbackTest, ASelectCarriesItsBrushAndIsPrintedOnTheConsoleOnly) {
  Connect();
  testing::internal::CaptureStdout();
  FeedbackSelect("duplicate plane & more", 0, 12, false);
  std::string console = testing::internal::GetCapturedStdout();
  ParsedStream stream = Received();

  // The console line ends in a newline that the element's text lacks. The line is not sent as a
  // message of its own, as the element count below shows.
  EXPECT_EQ(console, "Entity 0, Brush 12: duplicate plane & more\n");
  ASSERT_EQ(stream.elements.size(), 2u);  // the select, then the farewell
  const ParsedElement& select = stream.elements[0];
  EXPECT_EQ(select.name, "select");
  EXPECT_EQ(select.level, "2");
  EXPECT_EQ(select.text, "Entity 0, Brush 12: duplicate plane & more");
  ASSERT_EQ(select.children.size(), 1u);
  EXPECT_EQ(select.children[0].name, "brush");
  // The entity number comes first, then the brush number.
  EXPECT_EQ(select.children[0].text, "0 12");
  EXPECT_EQ(select.children[0].level, "");
}

TEST_F(FeedbackTest, AFatalSelectSendsTheSelectThenTheErrorAndExits) {
  // The listener is bound and listening but has no thread yet, so the child process starts without
  // one. The kernel completes the connection and holds the bytes until the parent accepts.
  LoopbackListener listener;
  std::string address = listener.address();
  // The child connects and writes into the listen queue; the listener reads it afterwards.
  EXPECT_EXIT(
      {
        SetFatalPause([] {});  // the editor here reads all there is after the exit
        OpenFeedbackConnection(address);
        FeedbackSelect("mixed <content>", 3, 4, true);
      },
      testing::ExitedWithCode(1), "");
  listener.Start(ListenMode::ReadAll);
  ParsedStream stream = ParseFeedbackBytes(listener.Finish());
  EXPECT_TRUE(stream.wellFormed);
  ASSERT_EQ(stream.elements.size(), 3u);
  EXPECT_EQ(stream.elements[0].name, "select");
  // The fatal flag raises the level from 2, as in the test above, to 3.
  EXPECT_EQ(stream.elements[0].level, "3");
  EXPECT_EQ(stream.elements[0].text, "Entity 3, Brush 4: mixed <content>");
  EXPECT_EQ(stream.elements[1].level, "3");
  EXPECT_EQ(stream.elements[1].text, "************ ERROR ************\nEntity 3, Brush 4: mixed <content>\n");
  EXPECT_EQ(stream.elements[2].text, "Disconnecting\n");
}

// The fatal path pauses so that the editor receives the last message: after the error is sent
// and before "Disconnecting", and only while the connection is open.
TEST_F(FeedbackTest, AFatalErrorPausesOnlyWhileTheEditorIsConnected) {
  for (bool closeFirst : {false, true}) {
    LoopbackListener listener;
    // The child function captures nothing, so the address and the chosen case reach it through
    // this struct.
    struct Context {
      std::string address;
      bool closeFirst;
    } context{listener.address(), closeFirst};
    RunResult r = RunInChild(
        [](void* p) {
          const Context& c = *static_cast<const Context*>(p);
          // Writing a marker instead of waiting makes the place of the pause visible in the
          // captured output.
          SetFatalPause([] { WriteConsole("[pause]\n"); });
          OpenFeedbackConnection(c.address);
          // Code 2 tells a failed connection apart from the fatal error, which exits with 1.
          if (!FeedbackConnected()) _exit(2);
          if (c.closeFirst) CloseFeedbackConnection();
          FatalError("boom");
        },
        &context);
    listener.Start(ListenMode::ReadAll);
    ParsedStream stream = ParseFeedbackBytes(listener.Finish());
    EXPECT_EQ(r.exitCode, 1) << r.output;
    if (closeFirst) {
      // With the connection already closed, the farewell precedes the error and no pause marker
      // appears.
      EXPECT_EQ(r.output, "Disconnecting\n************ ERROR ************\nboom\n");
      continue;
    }
    EXPECT_EQ(r.output, "************ ERROR ************\nboom\n[pause]\nDisconnecting\n");
    // The marker went through WriteConsole, so it shows on the console but not as an element.
    ASSERT_EQ(stream.elements.size(), 2u);
    EXPECT_EQ(stream.elements[0].text, "************ ERROR ************\nboom\n");
    EXPECT_EQ(stream.elements[1].text, "Disconnecting\n");
  }
}

TEST_F(FeedbackTest, AWindingMessageIsAlwaysAnErrorAndPrintsItsText) {
  Connect();
  const float points[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1.5f, -2}};
  testing::internal::CaptureStdout();
  FeedbackWinding("tiny winding", points, 3, false);
  std::string console = testing::internal::GetCapturedStdout();
  ParsedStream stream = Received();

  EXPECT_EQ(console, "tiny winding\n");
  // The text travels twice: once inside windingmsg, then again as the console output, which
  // arrives as two elements, the text and its newline.
  ASSERT_EQ(stream.elements.size(), 4u);  // windingmsg, its text, "\n", the farewell
  EXPECT_EQ(stream.elements[0].name, "windingmsg");
  EXPECT_EQ(stream.elements[0].level, "3");
  EXPECT_EQ(stream.elements[0].text, "tiny winding");
  ASSERT_EQ(stream.elements[0].children.size(), 1u);
  EXPECT_EQ(stream.elements[0].children[0].name, "winding");
  // The point count, a space, then the points with nothing between them, in the short form that
  // drops trailing zeros.
  EXPECT_EQ(stream.elements[0].children[0].text, "3 (0 0 0)(1 0 0)(0 1.5 -2)");
  EXPECT_EQ(stream.elements[1].text, "tiny winding");
  EXPECT_EQ(stream.elements[2].text, "\n");
}

TEST(FeedbackWindingTextTest, ALongPolygonIsCutAtTheLastPointThatFits) {
  std::vector<float> coords;
  // The coordinates are chosen to print long. Point 1 becomes "(-65535.1 12345.5 -0.000123)", 28
  // characters, so 256 points overrun the limit.
  for (int i = 0; i < 256; i++) {
    coords.push_back(-65536.125f + i);
    coords.push_back(12345.5f);
    coords.push_back(-0.000123f * i);
  }
  // This views the flat vector as rows of three floats; the vector must not grow afterwards, or
  // the pointer would dangle.
  const float(*points)[3] = reinterpret_cast<const float(*)[3]>(coords.data());
  std::string full;
  for (int i = 0; i < 256; i++) {
    char p[128];
    snprintf(p, sizeof(p), "(%g %g %g)", points[i][0], points[i][1], points[i][2]);
    full += p;
  }
  std::string text = FeedbackWindingText(points, 256);
  ASSERT_LE(text.size(), static_cast<size_t>(FEEDBACK_WINDING_CHARS));
  // The first space separates the count from the points; later spaces belong to the coordinates.
  size_t space = text.find(' ');
  int written = std::stoi(text.substr(0, space));
  std::string body = text.substr(space + 1);
  EXPECT_GT(written, 0);
  EXPECT_LT(written, 256);
  EXPECT_EQ(Count(body, "("), written) << "the count names the points written";
  EXPECT_EQ(full.compare(0, body.size(), body), 0) << "the first points, whole and in order";
  // The next point would not have fitted.
  size_t next = full.find(')', body.size()) + 1;
  EXPECT_GT(text.size() + (next - body.size()), static_cast<size_t>(FEEDBACK_WINDING_CHARS));
  EXPECT_EQ(FeedbackWindingText(points, 0), "0 ");
}

TEST_F(FeedbackTest, ALeakLineIsAMessageWithAPolylineOfPoints) {
  Connect();
  const float line[3][3] = {{1, 2, 3}, {-4.5f, 0, 65536}, {0.25f, -0.125f, 7}};
  // A level of -1 leaves the attribute out, as the empty level below confirms.
  FeedbackElement* polyline = NewFeedbackElement("polyline", nullptr, -1);
  for (const float* p : line) AddFeedbackChild(polyline, FeedbackPoint(p));
  FeedbackElement* leak = NewFeedbackElement("message", "MAP LEAKED\n", MSG_ERROR);
  AddFeedbackChild(leak, polyline);
  SendFeedbackElement(leak);
  ParsedStream stream = Received();

  ASSERT_GE(stream.elements.size(), 1u);
  const ParsedElement& message = stream.elements[0];
  EXPECT_EQ(message.level, "3");
  EXPECT_EQ(message.text, "MAP LEAKED\n");
  ASSERT_EQ(message.children.size(), 1u);
  const ParsedElement& polylineSeen = message.children[0];
  EXPECT_EQ(polylineSeen.name, "polyline");
  EXPECT_EQ(polylineSeen.level, "");
  ASSERT_EQ(polylineSeen.children.size(), 3u);
  // Points here have six fixed decimals, unlike the short form used for windings.
  EXPECT_EQ(polylineSeen.children[0].text, "1.000000 2.000000 3.000000");
  EXPECT_EQ(polylineSeen.children[1].text, "-4.500000 0.000000 65536.000000");
  EXPECT_EQ(polylineSeen.children[2].text, "0.250000 -0.125000 7.000000");
}

TEST_F(FeedbackTest, AnEditorThatLeavesIsForgottenAndTheRunGoesOn) {
  Connect(ListenMode::CloseAfterFirst);  // reads the header and leaves
  // Without this wait, the loop could print all its lines before the editor has closed.
  ASSERT_TRUE(listener_->WaitDone());
  testing::internal::CaptureStdout();
  // The first write after the peer closes can still succeed, because the failure is known only
  // once the peer's reset comes back. Hence several tries, with 100 as the bound.
  for (int i = 0; i < 100 && FeedbackConnected(); i++) Print("line %i\n", i);
  EXPECT_FALSE(FeedbackConnected());
  Print("kept\n");
  CloseFeedbackConnection();  // nothing left to close: no farewell
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(console.find("Disconnecting"), std::string::npos);
  EXPECT_EQ(console.substr(console.size() - 5), "kept\n");
  // The brackets on both sides show that the text is the whole content of one element, recorded
  // although the editor was gone.
  EXPECT_NE(FeedbackDocumentText().find(">kept\n<"), std::string::npos);
}

// An editor that stops reading: the send is given up, and what the editor did get is a run of
// whole frames (perhaps cut short at the end), never a broken frame followed by more.
TEST_F(FeedbackTest, AnEditorThatNeverReadsIsDroppedWithoutBreakingTheStream) {
  // Far below the listener's 30 second hold, so the sender gives up while the editor is still not
  // reading.
  SetNetSendGiveUpMilliseconds(200);
  Connect(ListenMode::HoldThenRead, 4096);
  // With up to five digits and 29 bytes of tags, an element takes at most 934 bytes. It therefore
  // fits one frame, and a stream cut between frames is also cut between elements.
  std::string text(900, 'q');
  int sent = 0;
  // The bound ends the loop even if the connection is never dropped. The count includes the send
  // that was given up, so fewer elements than this must arrive.
  for (; sent < 64000 && FeedbackConnected(); sent++)
    SendFeedbackElement(NewFeedbackElement("message", (std::to_string(sent) + text).c_str(), MSG_STANDARD));
  EXPECT_FALSE(FeedbackConnected());
  SendFeedbackElement(NewFeedbackElement("message", "after the drop", MSG_STANDARD));
  EXPECT_NE(FeedbackDocumentText().find("after the drop"), std::string::npos);

  // ParseFeedbackBytes would report an incomplete last frame as a failure, but one is allowed
  // here, so the frames are split directly and the tail is ignored.
  Frames frames = SplitFrames(listener_->Finish());
  ParsedStream stream = ParseFeedbackFrames(frames.payloads);
  EXPECT_TRUE(stream.wellFormed);
  ASSERT_LT(stream.elements.size(), static_cast<size_t>(sent));
  for (size_t i = 0; i < stream.elements.size(); i++) ASSERT_EQ(stream.elements[i].text, std::to_string(i) + text) << i;
}

// Atomic because several worker threads increment it at once.
std::atomic<int> g_itemsPrinted{0};

// Long enough to travel as two pieces: interleaved pieces of two threads would break the XML.
const std::string kPadding(1100, '.');

std::string ItemText(int item) { return "item " + std::to_string(item) + " & <" + kPadding + ">\n"; }

void PrintItem(int item) {
  // The text goes through %s so that it is never read as a format itself.
  Print("%s", ItemText(item).c_str());
  g_itemsPrinted++;
}

// Workers print while the dispatcher prints its progress under its own lock.
TEST_F(FeedbackTest, WorkerThreadsPrintWholeMessagesToEveryOutput) {
  Connect();
  constexpr int kItems = 3000;
  int savedThreads = settings.numthreads;
  settings.numthreads = 8;
  g_itemsPrinted = 0;
  testing::internal::CaptureStdout();
  RunWorkItems(kItems, true, PrintItem);
  std::string console = testing::internal::GetCapturedStdout();
  settings.numthreads = savedThreads;
  ParsedStream stream = Received();

  EXPECT_EQ(g_itemsPrinted, kItems);
  EXPECT_TRUE(stream.wellFormed);
  std::vector<int> seen(kItems, 0);
  int progress = 0;
  for (const ParsedElement& e : stream.elements) {
    int item = -1;
    // The range check protects the index into seen, and the full comparison below catches text
    // mixed in from another thread.
    if (sscanf(e.text.c_str(), "item %d", &item) == 1 && item >= 0 && item < kItems) {
      EXPECT_EQ(e.text, ItemText(item));
      seen[item]++;
    } else if (e.text.size() == 4 && e.text.substr(1) == "...") {
      progress++;
    }
  }
  // Exactly one each: a lost message would leave 0 and a repeated one would give 2.
  for (int i = 0; i < kItems; i++) ASSERT_EQ(seen[i], 1) << i;
  EXPECT_EQ(progress, 10);
  for (int i = 0; i < kItems; i++) ASSERT_NE(console.find(ItemText(i)), std::string::npos) << i;
}

}  // namespace

namespace {

void PrintOrFail(int item) {
  // Item 250 lies in the middle of the 500, so other workers are likely to be printing when it
  // fails.
  if (item == 250) FatalError("item %i failed", item);
  Print("item %i\n", item);
}

// A worker's fatal error while others print (and the dispatcher prints progress under its
// lock) still reaches the editor, and the process ends instead of hanging.
TEST_F(FeedbackTest, AFatalErrorInAWorkerEndsTheRunAndReachesTheEditor) {
  LoopbackListener listener;
  std::string address = listener.address();
  EXPECT_EXIT(
      {
        SetFatalPause([] {});  // the editor here reads all there is after the exit
        OpenFeedbackConnection(address);
        settings.numthreads = 4;
        RunWorkItems(500, true, PrintOrFail);
      },
      testing::ExitedWithCode(1), "");
  listener.Start(ListenMode::ReadAll);
  ParsedStream stream = ParseFeedbackBytes(listener.Finish());
  EXPECT_TRUE(stream.wellFormed);
  int errors = 0;
  for (const ParsedElement& e : stream.elements)
    if (e.text == "************ ERROR ************\nitem 250 failed\n" && e.level == "3") errors++;
  // The number of ordinary items that got out before the exit varies, so only the error is
  // counted.
  EXPECT_EQ(errors, 1);
  ASSERT_FALSE(stream.elements.empty());
  // No worker's message may follow the farewell.
  EXPECT_EQ(stream.elements.back().text, "Disconnecting\n");
}

}  // namespace
