/*
 * Gives tests scratch files, child processes with captured output, message capture and a small
 * hand-built level. Child runs share one path: a fork whose output goes into a pipe, then a loop
 * that drains the pipe before the child is reaped and its status turned into a RunResult. RunZcomp
 * and RunZcompAll end up in RunZcompLimited, while the MPI run adds a callback that can signal one
 * rank partway through. Message capture keeps its state in file-wide variables, and the sample
 * level is written into the global level arrays, so neither is separate for each test thread.
 */
#include "tests/support/testsupport.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "common/console.h"
#include "common/levelfile.h"
#include "tests/support/mpirun.h"

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zcomp-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated copy of
  // the pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  // With an error code, remove_all reports a failed deletion there instead of throwing a
  // filesystem_error out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// The member root is constructed before this body runs, so the temporary directory already exists
// here.
GameTree::GameTree() {
  std::filesystem::create_directories(mapsDir());
  std::filesystem::create_directories(root / "vexon/maingame/scripts");
}

bool GenerateGameMap(const GameTree& game, const std::string& name, const std::string& options) {
  // The shell splits options into words, so one string can carry several switches. The generator's
  // own output is discarded; only its exit status counts.
  const std::string command = "python3 " + SourcePath("tools/genmap") + " " + options + " -o " + game.mapsDir() + "/" +
                              name + ".map --scripts " + game.gameDir() + "/scripts > /dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

void WriteTextFile(const std::string& path, const std::string& text) {
  std::filesystem::path p(path);
  // A bare file name has an empty parent path, which must not be passed on to create_directories.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

void WriteBinaryFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string, not an error; RankProcess relies on this for
// processes that vanish during its scan. Reading to the end of the stream, without asking for the
// size first, also suits /proc files, which report size 0.
std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// As with ReadTextFile, a file that cannot be opened reads as empty.
std::vector<unsigned char> ReadBinaryFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

namespace {
// Forks; in the child (result 0) standard output and error go into a pipe whose reading end
// the parent gets in outputFd. The pipe is close-on-exec, so other children never hold it.
pid_t ForkWithOutputPipe(int& outputFd) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The descriptors made by dup2 do not inherit close-on-exec, so 1 and 2 stay open across exec
    // while the two original pipe ends do not.
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    return 0;
  }
  // The parent must give up its writing end, or its read loop would never see the end of the
  // output.
  close(pipeFds[1]);
  outputFd = pipeFds[0];
  return pid;
}

// Reads everything the child writes (onOutput, when given, sees the output so far after every
// read), then waits for it to end.
RunResult CollectChild(pid_t pid, int outputFd, const std::function<void(const std::string&)>& onOutput = {}) {
  RunResult result;
  char buffer[65536];
  ssize_t n;
  // Reading comes before waitpid because a child that fills the pipe blocks until someone empties
  // it. The loop ends once the last holder of the writing end is gone, which includes processes
  // the child itself started.
  while ((n = read(outputFd, buffer, sizeof(buffer))) > 0) {
    result.output.append(buffer, static_cast<size_t>(n));
    if (onOutput) onOutput(result.output);
  }
  close(outputFd);
  int status = 0;
  waitpid(pid, &status, 0);
  // Exactly one of the two fields is set: exit status 3 gives exitCode 3 and signal 0, while death
  // by SIGKILL leaves exitCode at -1 and sets signal to 9.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}
}  // namespace

RunResult RunZcomp(const std::vector<std::string>& args, const std::string& workingDir) {
  return RunZcompLimited(args, workingDir, RunLimits{});
}

namespace {

// The process of an MPI rank started by the mpirun process parent, or -1.
pid_t RankProcess(pid_t parent, int rank) {
  // Open MPI puts this variable into the environment of each rank it starts.
  const std::string wanted = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = ReadTextFile(entry.path().string() + "/stat");
    // The command name stands in parentheses and may itself contain spaces or brackets, so the
    // fields are counted from the last closing one. What follows looks like " S 1234": state, then
    // parent process id.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != parent) continue;
    std::string environ = ReadTextFile(entry.path().string() + "/environ");
    size_t at = 0;
    while (at < environ.size()) {
      size_t end = environ.find('\0', at);
      if (end == std::string::npos) end = environ.size();
      // Entries in environ are separated by zero bytes. The whole entry must be equal, so looking
      // for rank 1 does not match rank 10.
      if (environ.compare(at, end - at, wanted) == 0) return static_cast<pid_t>(std::stoi(name));
      at = end + 1;
    }
  }
  return -1;
}

}  // namespace

RunResult RunZcompOnRanks(int ranks, const std::vector<std::string>& args, const std::string& workingDir,
                          const RankRun& how) {
  std::vector<std::string> copies = LocalMpirun(ranks);
  copies.insert(copies.end(), how.mpirunOptions.begin(), how.mpirunOptions.end());
  copies.push_back(ZCOMP_BINARY);
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of copies, so copies must not change from here on.
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  int outputFd;
  pid_t pid = ForkWithOutputPipe(outputFd);
  if (pid == 0) {
    if (chdir(workingDir.c_str()) != 0) _exit(127);
    // A pending alarm survives exec, so the time limit applies to mpirun itself. Exec also keeps
    // the process id, which is why pid can later serve as the parent of the ranks.
    alarm(how.limitSeconds);
    execvp("mpirun", argv.data());
    _exit(127);
  }
  // Without a rank to kill, the callback counts as done from the start.
  bool killed = how.killRank < 0;
  return CollectChild(pid, outputFd, [&](const std::string& output) {
    // The search covers all output so far, so text split between two reads is still found. An
    // empty killAfter matches at the first output.
    if (killed || output.find(how.killAfter) == std::string::npos) return;
    pid_t rank = RankProcess(pid, how.killRank);
    // The check matters: kill with -1 would signal every process this user may signal. The attempt
    // is made once, whether or not the rank was found.
    if (rank > 0) kill(rank, how.killSignal);
    killed = true;
  });
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order; sorting makes the result comparable.
  std::sort(names.begin(), names.end());
  return names;
}

RunResult RunZcompLimited(const std::vector<std::string>& args, const std::string& workingDir,
                          const RunLimits& limits) {
  // Everything the child needs is prepared before fork: other test threads may hold the
  // allocator's lock at that moment, so the child must not allocate.
  std::string binary = ZCOMP_BINARY;
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  argv.push_back(binary.data());
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  int outputFd;
  pid_t pid = ForkWithOutputPipe(outputFd);
  if (pid == 0) {
    if (chdir(workingDir.c_str()) != 0) _exit(127);
    if (limits.fileSizeBytes > 0) {
      // Writes past the limit then fail with EFBIG instead of ending the process.
      signal(SIGXFSZ, SIG_IGN);
      // Soft and hard limit are both lowered, so an unprivileged process cannot raise the limit
      // again. The limit and the ignored signal both carry over exec.
      rlimit limit{static_cast<rlim_t>(limits.fileSizeBytes), static_cast<rlim_t>(limits.fileSizeBytes)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    if (limits.seconds > 0) alarm(limits.seconds);
    execv(binary.c_str(), argv.data());
    // Reached only when exec fails; 127 is also what a shell returns for a command it cannot find.
    _exit(127);
  }
  return CollectChild(pid, outputFd);
}

std::string SourcePath(const std::string& relative) { return std::string(ZCOMP_SOURCE_DIR) + "/" + relative; }

namespace {
// One set of variables serves all CaptureOutput objects, so only one may exist at a time: a second
// would clear the text of the first and overwrite the saved sink.
std::string g_captured;
std::vector<int> g_capturedLevels;
MessageSink g_previousSink;
void CaptureSend(int level, const char* text) {
  g_captured += text;
  g_capturedLevels.push_back(level);
}
void CaptureClose() {}
}  // namespace

CaptureOutput::CaptureOutput() {
  g_captured.clear();
  g_capturedLevels.clear();
  // The previous sink is kept so that the destructor can put it back.
  g_previousSink = SetMessageSink({CaptureSend, CaptureClose});
}
CaptureOutput::~CaptureOutput() { SetMessageSink(g_previousSink); }
const std::string& CaptureOutput::text() const { return g_captured; }
const std::vector<int>& CaptureOutput::levels() const { return g_capturedLevels; }

void FatalMessagesToStderr() {
  // The previous sink is dropped here, so this one stays until another is set.
  SetMessageSink({[](int, const char* text) { fputs(text, stderr); }, [] {}});
}

void FillSampleLevel() {
  ResetLevelData();
  static const char kEntities[] =
      "{\n\"classname\" \"worldspawn\"\n}\n{\n\"origin\" \"1 2 3\"\n\"classname\" \"light\"\n}\n";
  // sizeof counts the terminating zero, so both the data and entDataSize include it.
  level.entData.assign(kEntities, kEntities + sizeof(kEntities));
  level.entDataSize = sizeof(kEntities);
  for (int i = 0; i < 2; i++) {
    LevelShader& s = AppendLevelRecord(level.shaders, level.numShaders);
    snprintf(s.shader, sizeof(s.shader), "textures/test/shader%d", i);
    s.surfaceFlags = i ? 0x400 : 0;  // shader 1 "nolightmap": its surface has no lightmap block
    s.contentFlags = 1;
  }
  for (int i = 0; i < 6; i++) {
    LevelPlane& p = AppendLevelRecord(level.planes, level.numPlanes);
    // Planes come in pairs facing opposite ways: planes 2 and 3 both lie at 64 on axis 1, one with
    // normal 1 and distance 64, the other with -1 and -64.
    p.normal[i / 2] = (i & 1) ? -1.0f : 1.0f;
    p.dist = (i & 1) ? -64.0f : 64.0f;
  }
  // Negative children name leafs as -(leaf + 1): -1 is leaf 0 and -2 is leaf 1.
  AppendLevelRecord(level.nodes, level.numNodes) = LevelNode{0, {-1, -2}, {-64, -64, -64}, {64, 64, 64}};
  AppendLevelRecord(level.leafs, level.numLeafs) = LevelLeaf{-1, -1, {64, -64, -64}, {64, 64, 64}, 0, 0, 0, 1};
  // Leaf 1 takes entries 0 and 1 of leafSurfaces and entry 1 of leafBrushes, so those lists need
  // two entries each.
  AppendLevelRecord(level.leafs, level.numLeafs) = LevelLeaf{0, 0, {-64, -64, -64}, {64, 64, 64}, 0, 2, 1, 1};
  AppendLevelRecord(level.leafSurfaces, level.numLeafSurfaces) = 0;
  AppendLevelRecord(level.leafSurfaces, level.numLeafSurfaces) = 1;
  AppendLevelRecord(level.leafBrushes, level.numLeafBrushes) = 0;
  AppendLevelRecord(level.leafBrushes, level.numLeafBrushes) = 0;
  AppendLevelRecord(level.models, level.numModels) = LevelModel{{-64, -64, -64}, {64, 64, 64}, 0, 2, 0, 1};
  AppendLevelRecord(level.brushes, level.numBrushes) = LevelBrush{0, 6, 0};
  for (int i = 0; i < 6; i++) AppendLevelRecord(level.brushSides, level.numBrushSides) = LevelBrushSide{i, i % 2};
  // Seven vertices: 0 to 3 for the planar surface, 4 to 6 for the patch.
  for (int i = 0; i < 7; i++) {
    IncDrawVerts();
    DrawVert& v = level.drawVerts[level.numDrawVerts - 1];
    v.xyz[0] = static_cast<float>(i);
    v.xyz[1] = 2.5f * i;
    v.st[0] = 0.125f * i;
    v.normal[2] = 1;
    v.color[0] = v.color[1] = v.color[2] = v.color[3] = 255;
  }
  // Indexes count from the surface's own first vertex. The first six form two triangles of the
  // planar surface; the last three belong to the patch, where 0 means vertex 4.
  for (int i : {0, 1, 2, 0, 2, 3, 0, 1, 2}) AppendLevelRecord(level.drawIndexes, level.numDrawIndexes) = i;
  LevelFog& fog = AppendLevelRecord(level.fogs, level.numFogs);
  snprintf(fog.shader, sizeof(fog.shader), "textures/test/fog");
  fog.brushNum = 0;
  fog.visibleSide = 5;
  SetDrawSurfaces(2);
  level.drawSurfaces[0] = LevelSurface{
      0, -1, SURFACE_PLANAR, 0, 4, 0, 6, 0, 0, 0, 16, 16, {1, 2, 3}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0, 0};
  level.drawSurfaces[1] =
      LevelSurface{1, 0, SURFACE_PATCH, 4, 3, 6, 3, -1, 0, 0, 0, 0, {0, 0, 0}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}}, 3, 1};
  SetLightBytes(2 * LIGHTMAP_PAGE_BYTES);
  // Values wrap at 256, so byte 37 holds 259 - 256 = 3.
  for (int i = 0; i < level.numLightBytes; i++) level.lightBytes[i] = static_cast<unsigned char>(i * 7);
  SetGridPoints(3);
  // Three grid points of 8 bytes each; counting from 1 leaves no byte zero.
  for (int i = 0; i < 24; i++) level.gridData[i] = static_cast<unsigned char>(i + 1);
  // one cluster: 8 header bytes, a row of 8 bytes
  int32_t header[2] = {1, 8};
  level.visBytes.assign(16, 0);
  memcpy(level.visBytes.data(), header, 8);
  memset(level.visBytes.data() + 8, 0, 8);
  // Bit 0 of the only row: cluster 0 sees itself.
  level.visBytes[8] = 1;
  level.numVisBytes = 16;
}

RunResult RunInChild(void (*fn)(void*), void* context) {
  // Text still buffered at the fork would be copied into the child and turn up in its captured
  // output as well.
  fflush(nullptr);
  int outputFd;
  pid_t pid = ForkWithOutputPipe(outputFd);
  if (pid == 0) {
    fn(context);
    // _exit does not flush stdio, so output of fn would be lost without this. It also skips the
    // exit handlers inherited from the parent.
    fflush(nullptr);
    _exit(0);
  }
  return CollectChild(pid, outputFd);
}

std::vector<RunResult> RunZcompAll(const std::vector<std::vector<std::string>>& commandLines,
                                   const std::string& workingDir) {
  std::vector<std::future<RunResult>> running;
  for (const auto& args : commandLines)
    running.push_back(std::async(std::launch::async, [args, workingDir] { return RunZcomp(args, workingDir); }));
  std::vector<RunResult> results;
  // Results are taken in the order of commandLines, whichever run ends first. get waits for its
  // run and rethrows an exception from it.
  for (auto& r : running) results.push_back(r.get());
  return results;
}
