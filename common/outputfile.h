// Output files that a failed run can never damage. Each output is written to a temporary file in
// the directory of its final name, flushed and closed, and only then renamed over the old file.
//
// A stage's outputs form one set (BeginOutputSet ... CommitOutputSet): they are renamed into place
// together when the stage has completed, so a stage that fails part-way leaves every earlier file
// as it was, and a new portal file never stands beside an old level file. Outside a set an output
// is renamed into place as soon as it is closed. A fatal error removes every temporary file that
// was not renamed, so no partial or empty file is left behind.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class OutputFile {
 public:
  OutputFile() = default;
  // An output that was opened but not closed is abandoned: its temporary file is removed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file beside path; false when it cannot be made (see error()). A path
  // that is a symbolic link is written through: the file it points at is replaced.
  bool Open(const std::string& path);
  // Each returns false on failure, with the reason in error(); once failed, every later call
  // fails too.
  bool Write(const void* data, size_t n);
  bool Write(const std::string& text) { return Write(text.data(), text.size()); }
  bool SeekStart();
  // The write position, or -1 on failure.
  long Position();
  // Flushes and closes the temporary file, then renames it into place (outside a set) or keeps it
  // for the set's commit. False when anything failed; the temporary file is then removed.
  bool Close();
  // As Close, but renames into place at once even inside a set: for files that stand on their
  // own and must survive a later failure (the debugging map dumps).
  bool CloseAndReplace();

  const std::string& path() const { return path_; }
  // The system's text for the first failure.
  const std::string& error() const { return error_; }

 private:
  bool Fail();
  void Abandon();
  bool Finish(bool joinSet);
  std::FILE* file_ = nullptr;
  std::string path_;  // the final name
  std::string temp_;  // the temporary file beside it
  std::string error_;
  bool failed_ = false;
  bool discarded_ = false;  // written to nowhere (common/distribute.h: WritesOutputs)
};

// Starts the set of one stage's outputs (the process start-up does this before the stage runs).
void BeginOutputSet();
// Renames every output of the set into place, in the order they were closed, then removes the
// files given to RemoveOnCommit that the set did not write; ends the set. Fatal, naming both
// names, when a rename fails.
void CommitOutputSet();
// A stale output to delete when the set commits (at once outside a set). A missing file is not an
// error.
void RemoveOnCommit(const std::string& path);
// Removes every temporary file not yet renamed into place (the fatal-error path).
void RemoveUncommittedOutputs();
// Removes the temporary files and forgets the set (tests).
void ResetOutputs();
