/*
 * Checks how game files are mounted, counted and loaded, using real directories and zip archives
 * written to temporary directories. A typical test writes its files, mounts the directories, then
 * counts the matches for a name and loads them by index: index 0 is the first match in search
 * order, and an index equal to the count reads as missing. Mounts live in global state, so the
 * fixture resets it around each of its tests. Some tests damage an archive's bytes before the
 * first lookup and then compare the printed warnings. The last test runs the program itself and
 * looks only at its output.
 */
#include "common/vfs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/state.h"
#include "tests/common/fixtures.h"
#include "tests/support/testsupport.h"

namespace {

class VfsTest : public ::testing::Test {
 protected:
  // The mount table outlives the temporary directories, so it is cleared before a test as well as
  // after it; a mount left over from elsewhere would change counts and indices.
  void SetUp() override { ResetAllState(); }
  void TearDown() override { ResetAllState(); }
};

// Loads a game file and returns its text, or "<missing>" (checking the buffer is then null).
std::string Load(const std::string& name, int index) {
  FileBuffer buffer(3);
  // A negative size is the failure signal. Zero is an ordinary empty file and goes on to the
  // checks below.
  long size = LoadGameFile(name, buffer, index);
  if (size < 0) {
    EXPECT_TRUE(buffer.empty()) << name;
    return "<missing>";
  }
  EXPECT_EQ(buffer.size(), static_cast<size_t>(size));
  // The zero byte lies just past the size and is not counted in it: "loose" has size 5 and its
  // terminator at index 5.
  EXPECT_EQ(buffer.text()[size], 0) << "loaded files end with a zero byte";
  return std::string(buffer.text(), static_cast<size_t>(size));
}

TEST_F(VfsTest, LooseFileComesBeforeArchiveEntryOfTheSameName) {
  TempDir game;
  WriteTextFile(game / "scripts/a.shader", "loose");
  ASSERT_TRUE(WriteZip(game / "pak0.vxa", {{"scripts/a.shader", "packed"}}));
  MountDirectory(game.path());

  EXPECT_EQ(CountGameFiles("scripts/a.shader"), 2);
  EXPECT_EQ(Load("scripts/a.shader", 0), "loose");
  EXPECT_EQ(Load("scripts/a.shader", 1), "packed");
  // Index 2 equals the count and index 3 lies beyond it; both must read as missing.
  EXPECT_EQ(Load("scripts/a.shader", 2), "<missing>");
  EXPECT_EQ(Load("scripts/a.shader", 3), "<missing>");
  EXPECT_EQ(Load("scripts/none.shader", 0), "<missing>");
}

TEST_F(VfsTest, EntryNamesAreLoweredWithForwardSlashes) {
  TempDir game;
  // The stored name mixes case and uses a backslash. The last lookup differs from it in case too,
  // so both the entry name and the requested name have to be normalised to meet.
  ASSERT_TRUE(WriteZip(game / "pak0.vxa", {{"Scripts\\Shaderlist.txt", "base"}}));
  MountDirectory(game.path());

  EXPECT_EQ(CountGameFiles("scripts/shaderlist.txt"), 1);
  EXPECT_EQ(Load("scripts/shaderlist.txt", 0), "base");
  EXPECT_EQ(Load("SCRIPTS\\ShaderList.TXT", 0), "base");
}

TEST_F(VfsTest, OnlyArchivesEndingInLowerCaseVxaAreMounted) {
  TempDir game;
  // All four archives hold x.txt, so a count of 1 shows that three were left out, and the text
  // tells which one was taken. The .bak name contains .vxa but does not end in it.
  ASSERT_TRUE(WriteZip(game / "PAK1.VXA", {{"x.txt", "upper"}}));
  ASSERT_TRUE(WriteZip(game / "pak2.vxa.bak", {{"x.txt", "backup"}}));
  ASSERT_TRUE(WriteZip(game / "pak3.zip", {{"x.txt", "zip"}}));
  ASSERT_TRUE(WriteZip(game / "pak4.vxa", {{"x.txt", "mounted"}}));
  MountDirectory(game.path());

  EXPECT_EQ(CountGameFiles("x.txt"), 1);
  EXPECT_EQ(Load("x.txt", 0), "mounted");
}

// A stage that reads no game file (-vis, -info) opens no archive: mounting only notes the
// directory, and its archives are listed at the first lookup.
TEST_F(VfsTest, ArchivesAreOpenedAtTheFirstLookup) {
  TempDir game;
  ASSERT_TRUE(WriteZip(game / "pak0.vxa", {{"x.txt", "at mount"}}));
  MountDirectory(game.path());
  // The archive is replaced after the mount. Reading "at mount" would mean it had been opened too
  // early, and y.txt is found only if the directory is listed after this point.
  ASSERT_TRUE(WriteZip(game / "pak0.vxa", {{"x.txt", "at lookup"}}));
  ASSERT_TRUE(WriteZip(game / "pak1.vxa", {{"y.txt", "added"}}));

  EXPECT_EQ(Load("x.txt", 0), "at lookup");
  EXPECT_EQ(Load("y.txt", 0), "added");
}

TEST_F(VfsTest, ArchivesMountInSortedNameOrderAndKeepTheirEntryOrder) {
  TempDir game;
  // Created out of order so that a listing order would show through.
  for (const char* name : {"m", "c", "x", "a", "q", "b"})
    ASSERT_TRUE(WriteZip(game / (std::string(name) + ".vxa"),
                         {{"f.txt", std::string(name) + "1"}, {"F.TXT", std::string(name) + "2"}}));
  MountDirectory(game.path());

  // Both entry names become f.txt, so six archives with two entries each give twelve matches. The
  // letters show the archive order, the digits the entry order within one archive.
  std::string order;
  for (int i = 0; i < CountGameFiles("f.txt"); i++) order += Load("f.txt", i) + " ";
  EXPECT_EQ(order, "a1 a2 b1 b2 c1 c2 m1 m2 q1 q2 x1 x2 ");
}

TEST_F(VfsTest, ModDirectorySearchOrder) {
  TempDir root;
  std::string mod = root / "mod", game = root / "game";
  WriteTextFile(mod + "/s.txt", "mod loose");
  WriteTextFile(game + "/s.txt", "game loose");
  ASSERT_TRUE(WriteZip(mod + "/pak.vxa", {{"s.txt", "mod packed"}}));
  ASSERT_TRUE(WriteZip(game + "/pak.vxa", {{"s.txt", "game packed"}}));
  // One mount has a trailing slash and the other has none; both must work. Mount order ranks mod
  // before game among loose files and again among archives, but loose files of both directories
  // come before either archive, so "game loose" is index 1 and "mod packed" index 2.
  MountDirectory(mod + "/");
  MountDirectory(game);

  ASSERT_EQ(CountGameFiles("s.txt"), 4);
  EXPECT_EQ(Load("s.txt", 0), "mod loose");
  EXPECT_EQ(Load("s.txt", 1), "game loose");
  EXPECT_EQ(Load("s.txt", 2), "mod packed");
  EXPECT_EQ(Load("s.txt", 3), "game packed");
}

// A damaged entry must read as missing, never as a file of wrong bytes; the archive stays
// usable for its other entries.
TEST_F(VfsTest, DamagedEntriesAreNotFound) {
  // The length matters to the size cases below: 3010 declares ten bytes too many and 2990 ten too
  // few.
  const std::string text(3000, 'z');
  struct Case {
    const char* what;
    bool stored;
    // Edits the finished archive in memory, before it is written back and mounted.
    void (*damage)(std::vector<unsigned char>&);
  };
  const Case cases[] = {
      {"stored data fails its checksum", true,
       [](std::vector<unsigned char>& b) { b[ZipEntryDataOffset(b, "bad.txt") + 5] ^= 1; }},
      {"deflated data damaged", false,
       [](std::vector<unsigned char>& b) {
         // This entry is deflated, so the flipped bits fall in the compressed stream and not in
         // plain text.
         size_t at = ZipEntryDataOffset(b, "bad.txt");
         b[at + 1] ^= 0x55;
         b[at + 2] ^= 0x55;
       }},
      {"declared size longer than the data", true,
       [](std::vector<unsigned char>& b) { SetDeclaredSize(b, "bad.txt", 3010, true); }},
      {"declared size shorter than the data", true,
       [](std::vector<unsigned char>& b) { SetDeclaredSize(b, "bad.txt", 2990, true); }},
      {"declared size 0xFFFFFFFF", true,
       [](std::vector<unsigned char>& b) { SetDeclaredSize(b, "bad.txt", 0xFFFFFFFFu, false); }},
      {"declared size past the cap", true,
       [](std::vector<unsigned char>& b) {
         SetDeclaredSize(b, "bad.txt", static_cast<uint32_t>(MAX_ARCHIVE_ENTRY_BYTES + 1), true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once for the whole loop, so without this reset the previous case's directory
    // would still be in the mount table.
    ResetVfs();
    TempDir game;
    std::string pak = game / "pak.vxa";
    ASSERT_TRUE(
        WriteZip(pak, {{"good.txt", "fine", true}, {"bad.txt", text, c.stored}, {"after.txt", "also fine", true}}));
    std::vector<unsigned char> bytes = ReadBinaryFile(pak);
    // The damage has to be on disk before the first lookup, because that is when the archive is
    // opened.
    c.damage(bytes);
    WriteBinaryFile(pak, bytes);
    MountDirectory(game.path());

    CapturedOutput out;
    // Counting goes by the archive's listing, so a damaged entry still counts. A count above zero
    // is therefore no promise that the load succeeds.
    EXPECT_EQ(CountGameFiles("bad.txt"), 1);
    EXPECT_TRUE(Load("bad.txt", 0) == "<missing>") << "a damaged entry loaded as a file";
    EXPECT_EQ(Load("good.txt", 0), "fine");
    EXPECT_EQ(Load("after.txt", 0), "also fine");
    // Said once, naming the archive and the entry.
    const std::string warning = "WARNING: " + game.path() + "/pak.vxa: entry bad.txt ";
    // The capture began after MountDirectory, so the "VFS Init" line is not in it and the warning
    // must stand at offset 0.
    EXPECT_EQ(out.text().find(warning), 0u) << out.text();
    EXPECT_NE(out.text().find("; it is treated as missing\n"), std::string::npos) << out.text();
    Load("bad.txt", 0);
    // Searching from offset 1 passes over the first warning, so a hit would be a second one caused
    // by the repeated load.
    EXPECT_EQ(out.text().find(warning, 1), std::string::npos) << out.text();
    if (std::string(c.what).find("checksum") != std::string::npos) {
      EXPECT_NE(out.text().find("fails its checksum"), std::string::npos) << out.text();
    }
  }
}

TEST_F(VfsTest, BrokenArchivesAreSkippedAndKeepEntriesListedBeforeTheFault) {
  TempDir game;
  WriteTextFile(game / "junk.vxa", "this is not a zip archive");
  std::string pak = game / "pak.vxa";
  ASSERT_TRUE(WriteZip(pak, {{"first.txt", "one"}, {"second.txt", "two"}, {"third.txt", "three"}}));
  std::vector<unsigned char> bytes = ReadBinaryFile(pak);
  bytes[FindZipHeader(bytes, "second.txt", true) + 3] = 9;  // break the second central header
  WriteBinaryFile(pak, bytes);

  CapturedOutput out;
  MountDirectory(game.path());
  // Mounting prints just this line; the warnings about both archives appear with the lookups that
  // follow.
  EXPECT_EQ(out.text(), "VFS Init: " + game.path() + "\n");
  EXPECT_EQ(Load("first.txt", 0), "one");
  EXPECT_EQ(CountGameFiles("second.txt"), 0);
  // The header of third.txt is intact, but listing stops at the broken one before it. "Past entry
  // 1" in the warning counts the single entry read by then.
  EXPECT_EQ(CountGameFiles("third.txt"), 0);
  // Neither is skipped in silence.
  EXPECT_NE(
      out.text().find("WARNING: archive " + game.path() + "/junk.vxa is not a readable zip archive; it is skipped"),
      std::string::npos)
      << out.text();
  EXPECT_NE(out.text().find("WARNING: archive " + pak +
                            ": its directory cannot be read past entry 1; the rest is "
                            "skipped"),
            std::string::npos)
      << out.text();
}

TEST_F(VfsTest, NamesThatLeaveTheGameDirectoryAreNotFound) {
  TempDir root;
  std::string game = root / "vexon/maingame";
  WriteTextFile(root / "vexon/outside.txt", "secret");
  WriteTextFile(game + "/scripts/inside.txt", "inside");
  WriteTextFile(game + "/a..b.txt", "dots in a name");
  MountDirectory(game);

  // The relative names that climb lead from maingame to vexon/outside.txt, which exists, so
  // joining them to the mount path unchecked would find "secret".
  const std::string escaping[] = {
      "../outside.txt",
      "scripts/../../outside.txt",
      "scripts\\..\\..\\outside.txt",
      "..",
      root / "vexon/outside.txt",
      "\\vexon\\outside.txt",
      "C:/outside.txt",
      "c:outside.txt",
  };
  for (const std::string& name : escaping) {
    EXPECT_EQ(CountGameFiles(name), 0) << name;
    EXPECT_EQ(Load(name, 0), "<missing>") << name;
  }
  EXPECT_EQ(Load("scripts/inside.txt", 0), "inside");
  // Two dots inside a name are not a step to the parent; a whole path component of ".." is.
  EXPECT_EQ(Load("a..b.txt", 0), "dots in a name");
  // An ordinary path (index -1) is the user's own choice and is read as given.
  EXPECT_EQ(Load(root / "vexon/outside.txt", -1), "secret");
}

TEST_F(VfsTest, CountAndLoadAgreeOnLooseFileNames) {
  TempDir game;
  WriteTextFile(game / "Textures/Wall.TGA", "wall");
  std::filesystem::create_directories(game / "scripts/sub");
  MountDirectory(game.path());

  for (const std::string name : {"Textures/Wall.TGA", "textures/wall.tga", "scripts/sub", "scripts"}) {
    // Whether the lower-case name matches depends on the file system, so no count is fixed for it.
    // What must hold is that indices below the count load and the count itself does not.
    int count = CountGameFiles(name);
    for (int i = 0; i < count; i++) EXPECT_NE(Load(name, i), "<missing>") << name << " " << i;
    EXPECT_EQ(Load(name, count), "<missing>") << name;
  }
  EXPECT_EQ(CountGameFiles("Textures/Wall.TGA"), 1);
  EXPECT_EQ(CountGameFiles("scripts"), 0) << "directories are not files";
}

TEST_F(VfsTest, LongMountPathsAndAFullDirectoryTable) {
  TempDir root;
  // The loop adds 29 characters at a time, so the path ends up between 400 and 428 characters
  // long.
  std::string deep = root.path();
  while (deep.size() < 400) deep += "/a_rather_long_directory_name";
  WriteTextFile(deep + "/deep.txt", "deep");
  ASSERT_TRUE(WriteZip(deep + "/pak.vxa", {{"packed.txt", "packed"}}));
  MountDirectory(deep);
  EXPECT_EQ(Load("deep.txt", 0), "deep");
  EXPECT_EQ(Load("packed.txt", 0), "packed");

  // The deep directory already takes one slot, so starting at 1 fills the table exactly. None of
  // these directories is created here.
  for (int i = 1; i < MAX_MOUNTED_DIRECTORIES; i++) MountDirectory(root / ("d" + std::to_string(i)));
  TempDir eighth;
  WriteTextFile(eighth / "late.txt", "late");
  CapturedOutput out;
  // With the table full the mount is ignored and not even the init line is printed, so late.txt
  // cannot be found.
  MountDirectory(eighth.path());
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(CountGameFiles("late.txt"), 0);
}

TEST(VfsStartup, TheBinaryMountsTheGameDirectory) {
  GameTree tree;
  RunResult r = RunZcomp({"-info", tree.mapsDir() + "/missing.bsp"});
  EXPECT_NE(r.output.find("VFS Init: " + tree.gameDir() + "/\n"), std::string::npos) << r.output;
}

}  // namespace
