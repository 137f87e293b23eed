// ofPreferences: the file's location, its line format and the atomic rewrite
// (see ofPreferences.h).
// Layer: core.
#include "ofPreferences.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <utility>

#include "ofLog.h"
#include "ofUniqueFd.h"

namespace {
// A save writes "<file>.tmp-" and six letters or digits (mkstemp's), then renames it.
const std::string temporaryInfix = ".tmp-";
// Far beyond a handful of entries; a larger file is not ours.
const off_t maxFileBytes = 1 << 20;

bool pathExists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// write() until everything is out.
bool writeAll(int fd, const std::string& data) {
    const char* next = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t written = ::write(fd, next, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// Holds the directory's exclusive lock while it lives, so that two programs
// storing at once do not each write back the file without the other's entry.
// Closing the descriptor releases the lock.
class DirectoryLock {
public:
    explicit DirectoryLock(const std::string& directory)
        : fd_(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        while (fd_.isValid() && ::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {}
    }
    bool held() const { return fd_.isValid(); }

private:
    ofUniqueFd fd_;
};

// The name of a temporary file a save of ours makes beside the file.
bool isTemporaryName(const std::string& name, const std::string& fileName) {
    const std::string prefix = fileName + temporaryInfix;
    return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
           std::all_of(name.begin() + prefix.size(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// HOME, else the user database's word; empty when neither has one.
std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    const passwd* user = ::getpwuid(::getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}
} // namespace

ofPreferences::ofPreferences(std::string applicationName, std::string configHome, std::string fileName)
    : applicationName_(std::move(applicationName)), configHome_(std::move(configHome)), fileName_(std::move(fileName)) {
}

void ofPreferences::report(ofLogLevel level, const char* format, ...) {
    char message[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    // The same problem comes back at every read: it is told once (a window
    // without end; the clock does not matter). A save was asked for by the
    // user, who is told each time it fails.
    if (reported_[message].occurs(0) || saving_) ofLog(level, message);
}

std::string ofPreferences::getDirectory() const {
    const char* environmentHome = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (!configHome_.empty()) {
        base = configHome_;
    } else if (environmentHome != nullptr && environmentHome[0] == '/') {
        base = environmentHome;
    } else {
        const std::string home = homeFolder();
        if (home.empty()) return ""; // not "/.config": that is no one's
        base = home + "/.config";
    }
    return base + "/" + applicationName_;
}

std::string ofPreferences::getFilePath() const {
    const std::string directory = getDirectory();
    return directory.empty() ? "" : directory + "/" + fileName_;
}

std::string ofPreferences::escape(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\t': escaped += "\\t"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::optional<std::string> ofPreferences::unescape(const std::string& text) {
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            plain += text[i];
            continue;
        }
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
        case '\\': plain += '\\'; break;
        case 't': plain += '\t'; break;
        case 'n': plain += '\n'; break;
        case 'r': plain += '\r'; break;
        default: return std::nullopt;
        }
    }
    return plain;
}

ofPreferences::LoadResult ofPreferences::load(std::map<std::string, std::string>& entries) {
    entries.clear();
    const std::string path = getFilePath();
    if (path.empty()) return LoadResult::missing;
    // A directory, a pipe or a device there is left alone: reading a pipe
    // could wait forever, a device could give bytes without end.
    struct stat info;
    std::ifstream file;
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            report(OF_LOG_ERROR, "ofPreferences: %s is not a regular file", path.c_str());
            return LoadResult::failed;
        }
        file.open(path, std::ios::binary);
    }
    if (!file.is_open()) {
        if (errno == ENOENT || errno == ENOTDIR) return LoadResult::missing;
        report(OF_LOG_ERROR, "ofPreferences: cannot read %s: %s", path.c_str(), std::strerror(errno));
        return LoadResult::failed;
    }
    if (info.st_size > maxFileBytes)
        return keepAside(path, "is larger than " + std::to_string(maxFileBytes) + " bytes");
    std::string line;
    std::size_t lineNumber = 0;
    bool corrupt = false;
    while (std::getline(file, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back(); // written on Windows; stored ones are escaped
        std::size_t tab = line.find('\t');
        std::optional<std::string> key, value;
        if (tab != std::string::npos) {
            key = unescape(line.substr(0, tab));
            value = unescape(line.substr(tab + 1));
        }
        if (!key || !value || key->empty()) {
            corrupt = true;
            break;
        }
        entries[*key] = *value;
    }
    if (!corrupt && file.bad()) {
        report(OF_LOG_ERROR, "ofPreferences: cannot read %s: %s", path.c_str(), std::strerror(errno));
        return LoadResult::failed;
    }
    if (!corrupt) return LoadResult::loaded;
    entries.clear();
    return keepAside(path, "cannot be parsed (line " + std::to_string(lineNumber) + ")");
}

// Keeps the unreadable file under a new name, so that nothing in it is lost.
ofPreferences::LoadResult ofPreferences::keepAside(const std::string& path, const std::string& problem) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    std::string aside = path + ".corrupt-" + stamp;
    for (int suffix = 1; pathExists(aside); ++suffix) aside = path + ".corrupt-" + stamp + "-" + std::to_string(suffix);
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        report(OF_LOG_ERROR, "ofPreferences: %s %s and cannot be moved to %s: %s", path.c_str(), problem.c_str(),
               aside.c_str(), std::strerror(errno));
        return LoadResult::failed;
    }
    report(OF_LOG_WARNING, "ofPreferences: %s %s, kept as %s and started anew", path.c_str(), problem.c_str(),
           aside.c_str());
    return LoadResult::missing;
}

std::optional<std::string> ofPreferences::get(const std::string& key) {
    std::map<std::string, std::string> entries;
    if (load(entries) != LoadResult::loaded) return std::nullopt;
    auto found = entries.find(key);
    if (found == entries.end()) return std::nullopt;
    return found->second;
}

bool ofPreferences::set(const std::string& key, const std::string& value) {
    saving_ = true;
    const bool stored = store(key, value);
    saving_ = false;
    return stored;
}

bool ofPreferences::store(const std::string& key, const std::string& value) {
    if (key.empty()) {
        report(OF_LOG_ERROR, "ofPreferences: an empty key cannot be stored");
        return false;
    }
    const std::string directory = getDirectory();
    if (directory.empty()) {
        report(OF_LOG_ERROR,
               "ofPreferences: cannot save: HOME is not set and the user database has no home folder for "
               "user %u",
               static_cast<unsigned>(::getuid()));
        return false;
    }
    if (!makeDirectory(directory)) return false;
    // Readers need no lock: the file is replaced by a rename, never rewritten.
    DirectoryLock lock(directory);
    if (lock.held()) removeStaleTemporaries();
    std::map<std::string, std::string> entries;
    if (load(entries) == LoadResult::failed) return false;
    entries[key] = value;
    return writeAtomically(entries);
}

// Called under the directory's lock, which every save holds from making its
// temporary file to renaming it: one there now belongs to a save that was
// killed before its rename. A linked file's temporaries, made beside its
// target, are left alone: that folder may be another lock's.
void ofPreferences::removeStaleTemporaries() {
    const std::string directory = getDirectory();
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
        if (!isTemporaryName(entry->d_name, fileName_)) continue;
        const std::string path = directory + "/" + entry->d_name;
        struct stat info;
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(path.c_str());
    }
    ::closedir(listing);
}

// Creates `path` and any missing parents, each with mode 0700.
bool ofPreferences::makeDirectory(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0) {
            struct stat existing;
            if (errno != EEXIST) {
                report(OF_LOG_ERROR, "ofPreferences: cannot create directory %s: %s", part.c_str(),
                       std::strerror(errno));
                return false;
            }
            if (::stat(part.c_str(), &existing) == 0 && !S_ISDIR(existing.st_mode)) {
                report(OF_LOG_ERROR, "ofPreferences: cannot create directory %s: %s is %s, not a directory",
                       path.c_str(), part.c_str(), S_ISREG(existing.st_mode) ? "a file" : "something else");
                return false;
            }
        }
        if (slash == std::string::npos) break;
    }
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        report(OF_LOG_ERROR, "ofPreferences: cannot create directory %s: %s", path.c_str(),
               std::strerror(errno != 0 ? errno : ENOTDIR));
        return false;
    }
    return true;
}

bool ofPreferences::writeAtomically(const std::map<std::string, std::string>& entries) {
    std::string contents;
    for (const auto& [key, value] : entries) contents += escape(key) + '\t' + escape(value) + '\n';

    // A link to a file kept elsewhere stays a link: the file it names is
    // replaced, beside itself.
    // A dangling link makes its target. The file replaced keeps its owner
    // and mode: the link's target may be someone's dotfile under version control.
    std::string path = getFilePath();
    char linked[PATH_MAX];
    if (::realpath(path.c_str(), linked) != nullptr) {
        path = linked;
    } else if (ssize_t length = ::readlink(path.c_str(), linked, sizeof linked - 1); length > 0) {
        const std::string target(linked, static_cast<std::size_t>(length));
        path = target[0] == '/' ? target : getDirectory() + "/" + target;
    }
    const std::string directory = path.substr(0, path.rfind('/'));
    std::string temporary = path + temporaryInfix + "XXXXXX";
    ofUniqueFd fd(::mkstemp(temporary.data()));
    if (!fd.isValid()) {
        report(OF_LOG_ERROR, "ofPreferences: cannot write %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    struct stat replaced;
    if (::stat(path.c_str(), &replaced) == 0) {
        ::fchmod(fd.get(), replaced.st_mode & 07777);
        if ((replaced.st_uid != ::geteuid() || replaced.st_gid != ::getegid()) &&
            ::fchown(fd.get(), replaced.st_uid, replaced.st_gid) != 0)
            report(OF_LOG_WARNING, "ofPreferences: %s is written with a new owner: %s", path.c_str(),
                   std::strerror(errno));
    }
    bool written = writeAll(fd.get(), contents) && ::fsync(fd.get()) == 0;
    int writeError = errno;
    fd.reset();
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        if (written) writeError = errno;
        ::unlink(temporary.c_str());
        report(OF_LOG_ERROR, "ofPreferences: cannot write %s: %s", path.c_str(), std::strerror(writeError));
        return false;
    }
    // The rename is durable only once the directory itself is on disk.
    const ofUniqueFd directoryFd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directoryFd.isValid()) ::fsync(directoryFd.get());
    return true;
}
