/*
 * Reads and writes whole files in binary, counts this process's open descriptors through /proc,
 * and finds the program's folder, the build output and source folders (from environment variables
 * when set and not empty), and a gallery folder beside the build output.
 */
#include <support/files.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quill_test {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  // In blocks, not byte by byte: the disc checks read files of tens of megabytes.
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes;
  constexpr std::size_t kBlock = 1 << 20;
  // Each pass grows the vector by a block, reads into it, then trims to the bytes actually read; a
  // file that cannot be opened gives an empty vector.
  while (in) {
    const std::size_t had = bytes.size();
    bytes.resize(had + kBlock);
    in.read(reinterpret_cast<char*>(bytes.data() + had), static_cast<std::streamsize>(kBlock));
    bytes.resize(had + static_cast<std::size_t>(in.gcount()));
  }
  return bytes;
}

void WriteFile(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

int OpenDescriptors() {
  int n = 0;
  // The count includes the descriptor the listing itself holds open.
  for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) ++n;
  return n;
}

fs::path ProgramDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

fs::path BuildBin() {
  const char* bin = std::getenv("QUILLMERE_BUILD_BIN");
  return bin && *bin ? fs::path(bin) : ProgramDir();
}

fs::path SourceDir() {
  const char* src = std::getenv("QUILLMERE_SOURCE_DIR");
  return src && *src ? fs::path(src) : fs::path(".");
}

fs::path GalleryFolder() {
  // Created if missing, so callers may write into it at once.
  const fs::path dir = (BuildBin() / ".." / "gallery").lexically_normal();
  fs::create_directories(dir);
  return dir;
}

}  // namespace quill_test
