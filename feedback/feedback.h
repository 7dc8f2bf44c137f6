// Editor feedback: every printed message of levels 0 to 3 mirrored to a connected level editor
// as XML elements, plus elements that carry geometry (the brush a warning is about, a polygon,
// the leak line). Every element is also kept in an in-memory document for the whole run.
//
// Printing is serialised here: standard output, the document and the connection are used under
// one lock, so any thread may print. The lock is innermost: nothing here waits for another lock
// of the program while holding it.
#pragma once

#include <string>

// An element under construction. Callers build one with the functions below and hand it to
// SendFeedbackElement, which takes ownership; no caller needs the XML library's headers.
struct _xmlNode;
using FeedbackElement = struct _xmlNode;

// Pieces of a serialised element sent as one transport message each.
constexpr int FEEDBACK_PIECE_SIZE = 1014;
// Room for the text of a "winding" element; longer polygons are cut at the last point that fits.
constexpr int FEEDBACK_WINDING_CHARS = 1023;

// Routes the console's messages through this layer; called once at start-up, on the main thread.
void InstallFeedback();
// Connects to "a.b.c.d:port" and sends the stream header; a failure is silent.
void OpenFeedbackConnection(const std::string& address);
// Prints "Disconnecting\n" and closes the connection when one is open; otherwise does nothing.
void CloseFeedbackConnection();
bool FeedbackConnected();

// The message entry of the console: writes text to standard output unchanged and, unless the
// level is MSG_CONSOLE, records it as a "message" element and sends it when connected.
void SendFeedbackMessage(int level, const char* text);

// A new element with the given name. text (may be null) is taken literally: it reaches the
// editor exactly as given. level < 0 means no "level" attribute.
FeedbackElement* NewFeedbackElement(const char* name, const char* text, int level);
// Appends child (owned by parent from now on).
void AddFeedbackChild(FeedbackElement* parent, FeedbackElement* child);
// Appends the element to the document and sends it when connected; takes ownership.
void SendFeedbackElement(FeedbackElement* element);

// A "point" element "%f %f %f", for building polylines such as the leak line.
FeedbackElement* FeedbackPoint(const float point[3]);
// Sends a "select" of the brush; a fatal one then ends the process with the same text,
// otherwise the text is printed on the console only.
void FeedbackSelect(const char* text, int entityNum, int brushNum, bool fatal);
// Sends a "windingmsg" with the polygon; a fatal one then ends the process with the text,
// otherwise the text is printed (and so also sent as a message).
void FeedbackWinding(const char* text, const float (*points)[3], int count, bool fatal);

// The "winding" text of a polygon: "%i " with the count written, then "(%g %g %g)" per point,
// at most FEEDBACK_WINDING_CHARS characters.
std::string FeedbackWindingText(const float (*points)[3], int count);

// The document serialised (for tests and diagnostics).
std::string FeedbackDocumentText();
// Closes any connection without a word and drops the document (tests start clean with this).
void ResetFeedback();
