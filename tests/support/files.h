// files.h - files for a test: a scratch folder that removes itself with
// what it holds, a whole file read back, and a page's words.
//
//   ScratchFolder folder("nomwyck2-picture");
//   save(folder.path("a.png"));
//   EXPECT_EQ(folder.names(), std::vector<std::string>{"a.png"});
//   EXPECT_EQ(read_file(folder.path("a.png")).substr(1, 3), "PNG");
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A fresh folder under $TMPDIR (or /tmp), named `prefix` and six random
// characters; removed with what it holds unless kept.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix = "nomwyck2-test");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::string path(const std::string& name) const { return (root_ / name).string(); }
  // The names in the folder, sorted (hidden ones included).
  std::vector<std::string> names() const;
  // Leaves the folder in place, to look into after a failure.
  void keep() { keep_ = true; }

 private:
  std::filesystem::path root_;
  bool keep_ = false;
};

// The bytes of the file at `path`; empty if it cannot be read.
std::string read_file(const std::filesystem::path& path);

// The text of a page as a reader sees its words: each line without its
// indent and Markdown's quote mark, the lines joined by single spaces, so a
// sentence can be found however a page wraps it.
std::string words_of(const std::string& text);
