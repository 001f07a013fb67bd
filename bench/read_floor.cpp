// The floor for table loading: list a folder's "*.md" files and read every
// file's bytes on one thread, nothing else. Prints the best time of N passes
// in nanoseconds and the bytes read per pass.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: read_floor FOLDER [PASSES]\n");
        return 2;
    }
    const std::string folder = argv[1];
    // A passes argument that is not a number gives 0, so no pass runs and the output is "-1 0".
    const int passes = argc > 2 ? std::atoi(argv[2]) : 3;
    long long best = -1;
    std::size_t bytes = 0;
    // A single 1 MiB buffer is reused for every read of every pass; its contents are thrown away
    // and only the counts are kept.
    std::vector<char> buffer(1 << 20);
    for (int pass = 0; pass < passes; ++pass) {
        // The clock starts before the listing, so each pass times listing, sorting, opening and
        // reading together.
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::string> names;
        DIR* directory = ::opendir(folder.c_str());
        if (directory == nullptr) {
            std::perror("opendir");
            return 1;
        }
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            // The schema file "_vorn.md" is left out.
            if (name.size() >= 3 && name.compare(name.size() - 3, 3, ".md") == 0 && name != "_vorn.md") {
                names.push_back(name);
            }
        }
        ::closedir(directory);
        // Sorting makes every pass read the files in the same order.
        std::sort(names.begin(), names.end());
        // Reset on each pass, so the printed count comes from the last pass.
        bytes = 0;
        for (const std::string& name : names) {
            const int fd = ::open((folder + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
            // A file that cannot be opened is skipped and adds no bytes.
            if (fd < 0) {
                continue;
            }
            ssize_t count = 0;
            // The loop ends at end of file (0) or on an error (-1); a failed read keeps the bytes
            // counted so far.
            while ((count = ::read(fd, buffer.data(), buffer.size())) > 0) {
                bytes += static_cast<std::size_t>(count);
            }
            ::close(fd);
        }
        const long long elapsed =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        if (best < 0 || elapsed < best) {
            best = elapsed;
        }
    }
    std::printf("%lld %zu\n", best, bytes);
    return 0;
}
