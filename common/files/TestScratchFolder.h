// For tests: a fresh folder of their own, with HOME, XDG_* and TMPDIR pointed inside it for
// the test's lifetime. Removed with everything in it afterwards.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

class TestScratchFolder {
public:
    TestScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        if (!made) throw std::runtime_error("cannot make a scratch folder");
        path_ = made;
        std::filesystem::create_directories(path_ + "/home");
        std::filesystem::create_directories(path_ + "/tmp");
        setEnvironment("HOME", path_ + "/home");
        setEnvironment("XDG_CONFIG_HOME", path_ + "/home/.config");
        setEnvironment("XDG_DATA_HOME", path_ + "/home/.local/share");
        setEnvironment("TMPDIR", path_ + "/tmp");
    }

    ~TestScratchFolder() {
        for (auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        // Open up folders a test closed, then remove everything.
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
        }
        chmod(path_.c_str(), 0700);
        std::filesystem::remove_all(path_, ec);
    }

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

    // Writes a file (making its folders).
    static void write(const std::string& file, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }

    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Marks a file or folder immutable (root on file systems that have the flag); false when
    // not possible.
    static bool setImmutable(const std::string& path, bool on) {
        int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return ok;
    }

    // Locks a file or folder against changes: by permissions, or for root (whom permissions do
    // not bind) by the immutable flag. False when not possible.
    static bool lock(const std::string& path, bool on) {
        if (geteuid() != 0) return chmod(path.c_str(), on ? 0555 : 0755) == 0;
        return setImmutable(path, on);
    }

private:
    void setEnvironment(const std::string& name, const std::string& value) {
        if (!saved_.count(name)) {
            const char* old = getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv(name.c_str(), value.c_str(), 1);
    }

    std::string path_;
    std::map<std::string, std::optional<std::string>> saved_;
};
