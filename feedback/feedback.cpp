#include "feedback/feedback.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "common/console.h"
#include "common/state.h"
#include "feedback/net.h"

namespace {

// The root tag stays open, so the elements sent afterwards read as its children in one continuous
// stream.
constexpr char kStreamHeader[] = "<?xml version=\"1.0\"?><zcomp_feedback version=\"1\">";

struct DocumentFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// The feedback layer's state: every element sent, kept in one document, and the connection.
struct FeedbackState {
  // Recursive: this layer prints from inside itself ("Got to split the buffer",
  // "Disconnecting"), and a fatal error may be reported by a thread that is already printing.
  std::recursive_mutex mutex;
  std::unique_ptr<xmlDoc, DocumentFree> doc;
  xmlNodePtr root = nullptr;  // owned by doc
  NetConnection* connection = nullptr;
};
// Never destroyed, since workers may still print while the process exits.
FeedbackState& g_feedback = *new FeedbackState;

const StateReset kReset(STATE_FEEDBACK, ResetFeedback);

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

void EnsureDocument() {
  if (g_feedback.doc) return;
  std::unique_ptr<xmlDoc, DocumentFree> doc(xmlNewDoc(X("1.0")));
  if (!doc) return;
  xmlNodePtr root = xmlNewDocRawNode(doc.get(), nullptr, X("zcomp_feedback"), nullptr);
  if (!root) return;
  xmlDocSetRootElement(doc.get(), root);
  g_feedback.doc = std::move(doc);
  g_feedback.root = root;
}

// Forgets the connection without a word: after a failed write the editor's stream may end in
// a partial frame, so nothing more may follow it.
void DropConnection() {
  Net_Close(g_feedback.connection);
  g_feedback.connection = nullptr;
}

bool SendString(const char* text) {
  NetMessage message;
  NMSG_Clear(&message);
  NMSG_WriteString(&message, text);
  if (Net_Send(g_feedback.connection, &message)) return true;
  DropConnection();
  return false;
}

}  // namespace

void InstallFeedback() {
  xmlInitParser();
  SetMessageSink({SendFeedbackMessage, CloseFeedbackConnection, FeedbackConnected});
}

void OpenFeedbackConnection(const std::string& address) {
  WINS_Init();
  NetConnection* connection = Net_Connect(address.c_str(), 0);
  if (!connection) return;
  std::lock_guard<std::recursive_mutex> lock(g_feedback.mutex);
  DropConnection();
  g_feedback.connection = connection;
  SendString(kStreamHeader);
}

void CloseFeedbackConnection() {
  std::lock_guard<std::recursive_mutex> lock(g_feedback.mutex);
  if (!g_feedback.connection) return;
  Print("Disconnecting\n");
  DropConnection();  // the farewell itself may already have dropped it
}

bool FeedbackConnected() {
  std::lock_guard<std::recursive_mutex> lock(g_feedback.mutex);
  return g_feedback.connection != nullptr;
}

void SendFeedbackMessage(int level, const char* text) {
  std::lock_guard<std::recursive_mutex> lock(g_feedback.mutex);
  WriteConsole(text);
  if (level < MSG_VERBOSE || level >= MSG_CONSOLE) return;
  SendFeedbackElement(NewFeedbackElement("message", text, level));
}

FeedbackElement* NewFeedbackElement(const char* name, const char* text, int level) {
  xmlNodePtr node = xmlNewNode(nullptr, X(name));
  if (!node) return nullptr;
  if (text) {
    // The content setter reads entity references, so the text is escaped first: "&", "<"
    // and "&lt;" must reach the editor exactly as printed.
    xmlChar* escaped = xmlEncodeSpecialChars(nullptr, X(text));
    if (escaped) {
      xmlNodeSetContent(node, escaped);
      xmlFree(escaped);
    }
  }
  // The attribute holds a single digit: level 3 gives "3", while -1 or 12 leaves it off.
  if (level >= 0 && level <= 9) {
    char digit[2] = {static_cast<char>('0' + level), 0};
    xmlSetProp(node, X("level"), X(digit));
  }
  return node;
}

// Takes the child in every case: without a parent it is freed, so a call stays correct when
// creating the parent returned null.
void AddFeedbackChild(FeedbackElement* parent, FeedbackElement* child) {
  if (!child) return;
  if (!parent) {
    xmlFreeNode(child);
    return;
  }
  xmlAddChild(parent, child);
}

void SendFeedbackElement(FeedbackElement* element) {
  if (!element) return;
  std::lock_guard<std::recursive_mutex> lock(g_feedback.mutex);
  EnsureDocument();
  if (!g_feedback.root) {
    xmlFreeNode(element);
    return;
  }
  xmlAddChild(g_feedback.root, element);
  if (!g_feedback.connection) return;

  xmlBufferPtr buffer = xmlBufferCreate();
  if (!buffer) return;
  if (xmlNodeDump(buffer, g_feedback.doc.get(), element, 0, 0) > 0) {
    const char* data = reinterpret_cast<const char*>(xmlBufferContent(buffer));
    int length = xmlBufferLength(buffer);
    for (int offset = 0; offset < length && g_feedback.connection;) {
      int piece = length - offset < FEEDBACK_PIECE_SIZE ? length - offset : FEEDBACK_PIECE_SIZE;
      if (piece == FEEDBACK_PIECE_SIZE) PrintMessage(MSG_CONSOLE, "Got to split the buffer\n");
      char area[MAX_NETMESSAGE];
      memcpy(area, data + offset, static_cast<size_t>(piece));
      area[piece] = 0;
      // A piece arriving after its predecessor was lost would corrupt the element: once a
      // send fails the connection is gone and the loop ends.
      SendString(area);
      offset += piece;
    }
  }
  xmlBufferFree(buffer);
}

FeedbackElement* FeedbackPoint(const float point[3]) {
  char text[512];
  // The widest float needs 47 characters here (sign, 39 digits, point, 6 decimals), so three of
  // them and two blanks take at most 143.
  snprintf(text, sizeof(text), "%f %f %f", point[0], point[1], point[2]);
  return NewFeedbackElement("point", text, -1);
}

void FeedbackSelect(const char* text, int entityNum, int brushNum, bool fatal) {
  char message[MAX_MESSAGE_CHARS + 1];
  snprintf(message, sizeof(message), "Entity %i, Brush %i: %s", entityNum, brushNum, text);
  FeedbackElement* select = NewFeedbackElement("select", message, fatal ? MSG_ERROR : MSG_WARNING);
  char brush[64];
  snprintf(brush, sizeof(brush), "%i %i", entityNum, brushNum);
  AddFeedbackChild(select, NewFeedbackElement("brush", brush, -1));
  SendFeedbackElement(select);
  // The element is sent first because FatalError doesn't return. The text goes in as an argument,
  // so percent signs in it aren't read as format directives.
  if (fatal) FatalError("%s", message);
  // Console only, since the select element already carries this text to the editor.
  PrintMessage(MSG_CONSOLE, "%s\n", message);
}

std::string FeedbackWindingText(const float (*points)[3], int count) {
  if (!points || count < 0) count = 0;
  std::string body;
  int written = 0;
  for (; written < count; written++) {
    char point[160];
    const float* p = points[written];
    int n = snprintf(point, sizeof(point), "(%g %g %g)", p[0], p[1], p[2]);
    if (n < 0 || n >= static_cast<int>(sizeof(point))) break;
    // Measures the count prefix as it would be with this point included: going from 9 to 10 points
    // makes it one character longer. The prefix is put in front only at the end, when the final
    // count is known.
    int prefixLength = snprintf(nullptr, 0, "%i ", written + 1);
    if (prefixLength + body.size() + static_cast<size_t>(n) > static_cast<size_t>(FEEDBACK_WINDING_CHARS)) break;
    body += point;
  }
  return std::to_string(written) + " " + body;
}

void FeedbackWinding(const char* text, const float (*points)[3], int count, bool fatal) {
  FeedbackElement* message = NewFeedbackElement("windingmsg", text, MSG_ERROR);
  AddFeedbackChild(message, NewFeedbackElement("winding", FeedbackWindingText(points, count).c_str(), -1));
  SendFeedbackElement(message);
  if (fatal) FatalError("%s", text);
  Print("%s", text);
  Print("\n");
}

std::string FeedbackDocumentText() {
  std::lock_guard<std::recursive_mutex> lock(g_feedback.mutex);
  if (!g_feedback.root) return std::string();
  std::string text;
  xmlBufferPtr buffer = xmlBufferCreate();
  if (!buffer) return text;
  if (xmlNodeDump(buffer, g_feedback.doc.get(), g_feedback.root, 0, 0) > 0)
    text.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)), static_cast<size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return text;
}

void ResetFeedback() {
  std::lock_guard<std::recursive_mutex> lock(g_feedback.mutex);
  DropConnection();
  g_feedback.doc.reset();
  g_feedback.root = nullptr;
}
