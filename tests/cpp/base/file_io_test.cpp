// The one file reader: the size bound at its exact edge (a real limit is far
// too large to write in a test, so a small one is passed), refusals of what
// is not a regular file, and reads into a buffer reused across files.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "vorn/base/file_io.hpp"

namespace vorn {
namespace {

// Each test gets its own folder, named from the process id and the test's name, so tests run at
// the same time in other processes or under other names never share files; TearDown removes it
// with everything in it.
class FileReader : public testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("vorn_file_io_" + std::to_string(::getpid()) + "_" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Writes in binary mode so the bytes land unchanged; the stream is a temporary, closed at the
    // end of the statement, so the file is complete before its path is returned.
    std::filesystem::path write(const std::string& name, const std::string& content) {
        const std::filesystem::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::filesystem::path folder_;
};

// One edge case: a file of file_size bytes is read with the given limit, and read tells whether
// the read must succeed.
struct LimitCase {
    std::size_t file_size;
    std::size_t limit;
    bool read;
};

class SizeLimit : public FileReader, public testing::WithParamInterface<LimitCase> {};

TEST_P(SizeLimit, RefusesOnlyFilesAboveTheLimit) {
    const LimitCase& given = GetParam();
    const std::string content(given.file_size, 'x');
    const std::filesystem::path path = write("doc.md", content);
    // A buffer left over from a larger file must not hide the bound.
    std::string buffer(3 * given.limit + 64, '?');
    std::size_t length = 0;
    int error_number = 0;
    // AT_FDCWD resolves the path from the current directory, and nullptr asks for no modification
    // time; the limit passed last replaces the default bound.
    const bool read = read_file_at(AT_FDCWD, path.c_str(), buffer, length, error_number, nullptr, given.limit);
    EXPECT_EQ(read, given.read);
    if (given.read) {
        // Only the first length bytes count, because the buffer was filled with 3 * limit + 64
        // bytes beforehand and may keep more than the file holds.
        EXPECT_EQ(std::string(buffer.data(), length), content);
    } else {
        EXPECT_EQ(error_number, error_file_too_large);
    }
}

// Each bound is tried at the size equal to it, which must be read, and one byte above it, which
// must be refused; an empty file passes even a limit of zero.
INSTANTIATE_TEST_SUITE_P(Edges, SizeLimit,
                         testing::Values(LimitCase{0, 0, true}, LimitCase{1, 0, false}, LimitCase{10, 10, true},
                                         LimitCase{11, 10, false}, LimitCase{4096, 4095, false},
                                         LimitCase{9000, 9000, true}, LimitCase{9001, 9000, false}));

TEST_F(FileReader, RefusesWhatIsNotARegularFile) {
    struct Case {
        std::filesystem::path path;
        int error_number;
    };
    // A link to the folder, to show the link is followed and the folder behind it refused with
    // EISDIR.
    std::filesystem::create_directory_symlink(folder_, folder_ / "link-to-folder");
    // /dev/null is a device and gets the library's own error_not_regular_file; the other cases
    // keep the system's errno values.
    const Case cases[] = {
        {"/dev/null", error_not_regular_file},
        {folder_, EISDIR},
        {folder_ / "link-to-folder", EISDIR},
        {folder_ / "missing.md", ENOENT},
    };
    for (const Case& given : cases) {
        std::string out;
        int error_number = 0;
        EXPECT_FALSE(try_read_file(given.path, out, error_number)) << given.path;
        EXPECT_EQ(error_number, given.error_number) << given.path;
    }
    EXPECT_EQ(read_error_text(error_not_regular_file), "not a regular file");
    EXPECT_EQ(read_error(error_not_regular_file).display(), "IO error: not a regular file");
    // The default bound is the one named in this text.
    EXPECT_EQ(read_error_text(error_file_too_large), "file is larger than 256 MiB");
    EXPECT_EQ(read_error_text(ENOENT), "No such file or directory");
}

TEST_F(FileReader, FollowsASymbolicLinkToARegularFile) {
    write("target.md", "text");
    std::filesystem::create_symlink(folder_ / "target.md", folder_ / "link.md");
    std::string out;
    int error_number = 0;
    ASSERT_TRUE(try_read_file(folder_ / "link.md", out, error_number)) << error_number;
    EXPECT_EQ(out, "text");
}

TEST_F(FileReader, ReadsFilesOfAnOpenFolderIntoOneReusedBuffer) {
    write("long.md", std::string(10000, 'a'));
    write("short.md", "bb");
    write("empty.md", "");
    // The folder is opened as a directory descriptor and then owned by UniqueFd, and files are
    // read relative to it.
    const UniqueFd folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    std::string buffer;
    struct Case {
        const char* name;
        std::string content;
    };
    // Longest first: the buffer keeps its 10000 bytes, so the shorter files must be told apart by
    // length alone.
    const Case cases[] = {{"long.md", std::string(10000, 'a')}, {"short.md", "bb"}, {"empty.md", ""}};
    for (const Case& given : cases) {
        // Preset to a nonzero value so the empty file must set length to 0 rather than leave it.
        std::size_t length = 99;
        int error_number = 0;
        ModificationTime modified;
        ASSERT_TRUE(read_file_at(folder.get(), given.name, buffer, length, error_number, &modified)) << given.name;
        EXPECT_EQ(std::string(buffer.data(), length), given.content) << given.name;
        EXPECT_GT(modified.seconds, 0) << given.name;
    }
}

}  // namespace
}  // namespace vorn
