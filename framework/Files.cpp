#include "framework/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#include "framework/TextFileEncoding.h"

namespace fw {
namespace {

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    // Closes now so that the caller sees the result (a deferred write error can surface here).
    bool Close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

class Dir {
public:
    explicit Dir(const std::string& path) : m_dir(::opendir(path.c_str())) {}
    ~Dir() {
        if (m_dir != nullptr) ::closedir(m_dir);
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    bool IsOpen() const { return m_dir != nullptr; }
    const dirent* Next() { return ::readdir(m_dir); }

private:
    DIR* m_dir;
};

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool IsDotOrDotDot(std::string_view name) { return name == "." || name == ".."; }

// The entry of folder whose name equals wanted without regard to ASCII case; of several, the first in byte order,
// so that the answer does not depend on the order the file system lists them in.
bool FindEntryNoCase(const std::string& folder, TextView wanted, std::string& found) {
    Dir dir(folder.empty() ? std::string(".") : folder);
    if (!dir.IsOpen()) return false;
    bool any = false;
    while (const dirent* entry = dir.Next()) {
        const std::string_view name = entry->d_name;
        if (IsDotOrDotDot(name) || !EqualsNoCase(Utf8ToText(name), wanted)) continue;
        if (!any || name < found) found = name;
        any = true;
    }
    return any;
}

int SortNoCase(const Text& a, const Text& b) {
    const int noCase = CompareNoCase(a, b);
    return noCase != 0 ? noCase : a.compare(b);
}

std::string FolderPrefix(const std::string& folder) { return folder.empty() ? std::string() : folder + "/"; }

// Six letters or digits, as mkstemp puts in a name.
std::string RandomSuffix() {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string suffix(6, 'A');
    for (char& c : suffix)
        c = kChars[random() % (sizeof kChars - 1)];
    return suffix;
}

// An open file without a name gets one through /proc (linkat with AT_EMPTY_PATH would need a capability).
bool HaveProcFds() {
    static const bool have = ::access("/proc/self/fd", F_OK) == 0;
    return have;
}

bool LinkOpenFile(int fd, const std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Names the open file prefix + six random characters + suffix; the name, or empty when none could be given.
std::string LinkUnderFreshName(int fd, const std::string& prefix, std::string_view suffix) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string name = prefix + RandomSuffix() + std::string(suffix);
        if (LinkOpenFile(fd, name)) return name;
        if (errno != EEXIST) break;
    }
    return {};
}

// A file of folder without a name, or -1 where the file system makes none (or none could be named later).
int OpenUnnamed(const std::string& folder) {
    if (!HaveProcFds()) return -1;
    return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

// A name prefix + XXXXXX for a new file, open, or -1.
int OpenNamed(std::string& path, const std::string& prefix) {
    path = prefix + "XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) path.clear();
    return fd;
}

// The writer's mark on what it keeps on disk: a shared lock, released by the kernel when the writer dies.
bool HoldWhileWriting(int fd) {
    int locked;
    do {
        locked = ::flock(fd, LOCK_SH);
    } while (locked != 0 && errno == EINTR);
    return locked == 0;
}

// No writer holds the file: a lock of our own can be taken.
bool WriterIsGone(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    return fd.Get() >= 0 && ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0;
}

void SyncFolder(const std::string& folder) {
    // Makes renames durable; the data is already safe, so a failure here changes nothing.
    Fd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.Get() >= 0) ::fsync(folderFd.Get());
}

std::string AbsoluteOsPath(const std::string& path) {
    if (path.starts_with('/')) return path;
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    return error ? path : (current / path).string();
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".<target>.tmp-XXXXXX" beside the target: only such a pair may be renamed by a group's record, whatever the
// record says.
bool IsTemporaryOf(const std::string& temp, const std::string& target) {
    const std::string prefix = "." + NameOf(target) + ".tmp-";
    const std::string name = NameOf(temp);
    return FolderOf(temp) == FolderOf(target) && name.size() == prefix.size() + 6 && name.starts_with(prefix);
}

// The record of a group of files being replaced together: the staged temporaries and their targets, NUL
// separated, absolute. Held by its writer like a temporary while the targets are replaced.
class GroupRecord {
public:
    GroupRecord() = default;
    ~GroupRecord() { Drop(); }
    GroupRecord(const GroupRecord&) = delete;
    GroupRecord& operator=(const GroupRecord&) = delete;

    bool Write(const std::string& firstTarget, const std::string& contents) {
        const std::string folder = FolderOf(firstTarget);
        const std::string prefix = FolderPrefix(folder) + "." + NameOf(firstTarget) + ".group-";
        m_fd = OpenUnnamed(folder);
        if (m_fd < 0) m_fd = OpenNamed(m_path, prefix);
        if (m_fd < 0 || !HoldWhileWriting(m_fd) ||
            !WriteAll(m_fd, reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()) ||
            ::fsync(m_fd) != 0) {
            return false;
        }
        // The record counts once it has its name, whole: the kill of its writer from here on finishes the group.
        if (m_path.empty()) m_path = LinkUnderFreshName(m_fd, prefix, "");
        if (m_path.empty()) return false;
        SyncFolder(folder);
        return true;
    }

    void Drop() {
        if (!m_path.empty()) ::unlink(m_path.c_str());
        m_path.clear();
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    std::string m_path;
    int m_fd = -1;
};

// A killed writer's group: every temporary still there goes to its target, and the old files moved aside go.
// Answers how many files it cleared.
std::size_t FinishGroup(const std::string& recordPath) {
    const ReadResult record = ReadWholeFile(Utf8ToText(recordPath), 1 << 20);
    std::vector<std::string> parts;
    if (record) {
        std::string_view rest(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
        while (!rest.empty()) {
            const std::size_t end = rest.find('\0');
            parts.emplace_back(rest.substr(0, end));
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
    }
    std::size_t cleared = 0;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        const std::string& temp = parts[i];
        const std::string& target = parts[i + 1];
        if (!IsTemporaryOf(temp, target)) continue;
        struct stat info {};
        if (::lstat(temp.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::rename(temp.c_str(), target.c_str()) == 0)
            ++cleared;
        if (::unlink((temp + ".old").c_str()) == 0) ++cleared;
        SyncFolder(FolderOf(target));
    }
    if (::unlink(recordPath.c_str()) == 0) ++cleared;
    return cleared;
}

}  // namespace

Text NormalizePath(TextView path) {
    Text result(path);
    Replace(result, u'\\', u'/');
    return result;
}

Text JoinPath(TextView folder, TextView name) {
    Text left = NormalizePath(folder);
    Text right = NormalizePath(name);
    if (left.empty()) return right;
    if (right.empty()) return left;
    while (left.size() > 1 && left.back() == u'/')
        left.pop_back();
    std::size_t skip = 0;
    while (skip < right.size() && right[skip] == u'/')
        ++skip;
    if (left != u"/") left.push_back(u'/');
    return left + right.substr(skip);
}

std::string ToOsPath(TextView path) { return TextToUtf8(NormalizePath(path)); }

Text GetWorkingDirectory() {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    return error ? Text() : Utf8ToText(current.native());
}

bool SetWorkingDirectory(TextView folder) { return ::chdir(ToOsPath(folder).c_str()) == 0; }

Text ResolvePathNoCase(TextView path) {
    const Text normalized = NormalizePath(path);
    std::string resolved;
    std::size_t pos = 0;
    if (!normalized.empty() && normalized[0] == u'/') {
        resolved = "/";
        pos = 1;
    }
    while (pos <= normalized.size()) {
        std::size_t end = normalized.find(u'/', pos);
        if (end == Text::npos) end = normalized.size();
        const TextView part = TextView(normalized).substr(pos, end - pos);
        const bool last = end == normalized.size();
        if (!part.empty()) {
            const std::string asWritten = TextToUtf8(part);
            std::string candidate = resolved + asWritten;
            struct stat info {};
            if (::lstat(candidate.c_str(), &info) != 0) {
                std::string found;
                if (IsDotOrDotDot(asWritten) || !FindEntryNoCase(resolved, part, found)) return normalized;
                candidate = resolved + found;
            }
            resolved = candidate;
            if (!last) resolved.push_back('/');
        }
        pos = end + 1;
    }
    return Utf8ToText(resolved);
}

bool FileExists(TextView path) {
    struct stat info {};
    return ::stat(ToOsPath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool FolderExists(TextView path) {
    struct stat info {};
    return ::stat(ToOsPath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool DeleteFile(TextView path) { return ::unlink(ToOsPath(path).c_str()) == 0; }

bool CreateFolders(TextView path) {
    std::error_code error;
    std::filesystem::create_directories(ToOsPath(path), error);
    return FolderExists(path);
}

ReadResult ReadWholeFile(TextView path, std::size_t maxBytes) {
    ReadResult result;
    Fd fd(::open(ToOsPath(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        result.status = errno == ENOENT || errno == ENOTDIR ? ReadStatus::Missing : ReadStatus::Failed;
        return result;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || S_ISDIR(info.st_mode)) return result;
    if (S_ISREG(info.st_mode)) {
        if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
            result.status = ReadStatus::TooLarge;
            return result;
        }
        result.bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    // The size can change between fstat and read, and some files report none: the bound holds on what is read.
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd.Get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            result.bytes.clear();
            return result;
        }
        if (got == 0) break;
        if (result.bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
            result.bytes.clear();
            result.status = ReadStatus::TooLarge;
            return result;
        }
        result.bytes.insert(result.bytes.end(), chunk, chunk + got);
    }
    result.status = ReadStatus::Ok;
    return result;
}

AtomicFileWriter::AtomicFileWriter(TextView path) : m_target(ToOsPath(path)) {
    const std::size_t slash = m_target.rfind('/');
    m_folder = FolderOf(m_target);
    const std::string name = NameOf(m_target);
    if (name.empty()) return;
    // What a writer killed in this folder left behind goes before this one adds its own.
    RemoveStaleTemporaries(Utf8ToText(m_folder), std::time(nullptr));
    m_tempPrefix = (slash == std::string::npos ? std::string() : m_target.substr(0, slash + 1)) + "." + name + ".tmp-";
    m_fd = OpenUnnamed(m_folder);
    if (m_fd < 0) m_fd = OpenNamed(m_temp, m_tempPrefix);
    if (m_fd < 0) return;
    if (!HoldWhileWriting(m_fd)) m_failed = true;
    // The new file keeps the permissions of the one it replaces; a new one gets the usual 0644.
    struct stat old {};
    const mode_t mode = ::stat(m_target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    if (::fchmod(m_fd, mode) != 0) m_failed = true;
}

AtomicFileWriter::~AtomicFileWriter() {
    Discard();
    DropAside();
}

void AtomicFileWriter::Discard() {
    // The name goes while the lock still marks it as ours.
    if (!m_temp.empty()) ::unlink(m_temp.c_str());
    m_temp.clear();
    m_staged = false;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

void AtomicFileWriter::DropAside() {
    if (m_asideFd >= 0) ::close(m_asideFd);
    m_asideFd = -1;
    m_aside.clear();
}

bool AtomicFileWriter::Append(std::span<const std::uint8_t> bytes) {
    if (m_fd < 0 || m_failed || m_staged) return false;
    if (!WriteAll(m_fd, bytes.data(), bytes.size())) m_failed = true;
    return !m_failed;
}

bool AtomicFileWriter::Append(std::string_view bytes) {
    return Append(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool AtomicFileWriter::Commit() {
    if (!Stage()) return false;
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        Discard();
        return false;
    }
    m_temp.clear();  // the name is the target's now
    Discard();
    SyncFolder(m_folder);
    return true;
}

bool AtomicFileWriter::Stage() {
    if (m_fd < 0 || m_staged) return m_staged;
    if (m_failed || ::fsync(m_fd) != 0) {
        Discard();
        return false;
    }
    // The unnamed file gets its name only now, already locked: no moment exists in which the clean-up could take
    // it for a killed writer's.
    if (m_temp.empty()) m_temp = LinkUnderFreshName(m_fd, m_tempPrefix, "");
    if (m_temp.empty()) {
        Discard();
        return false;
    }
    m_staged = true;
    return true;
}

bool AtomicFileWriter::Place() {
    if (!m_staged) return false;
    struct stat info {};
    if (::lstat(m_target.c_str(), &info) == 0) {
        // Only a file is replaced; rename would move a folder of that name aside as well.
        if (S_ISDIR(info.st_mode)) return false;
        // A second name keeps the old file while the new one replaces it in one step; where the file system has
        // no links, the old file is moved aside instead. Either way it is locked before it has that name.
        m_aside = m_temp + ".old";
        m_asideFd = ::open(m_target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        const bool held = m_asideFd >= 0 && HoldWhileWriting(m_asideFd);
        const bool linked =
            held && (HaveProcFds() ? LinkOpenFile(m_asideFd, m_aside) : ::link(m_target.c_str(), m_aside.c_str()) == 0);
        if (!linked && !(held && ::rename(m_target.c_str(), m_aside.c_str()) == 0)) {
            DropAside();
            return false;
        }
    }
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        Undo();
        return false;
    }
    m_temp.clear();
    Discard();
    return true;
}

void AtomicFileWriter::Undo() {
    if (!m_aside.empty()) {
        // Where the target still is the old file (the placing failed), rename leaves both names: drop the second.
        if (::rename(m_aside.c_str(), m_target.c_str()) == 0) ::unlink(m_aside.c_str());
    } else if (!m_staged) {
        ::unlink(m_target.c_str());  // placed where no file was
    }
    DropAside();
}

void AtomicFileWriter::Settle() {
    if (!m_aside.empty()) ::unlink(m_aside.c_str());
    DropAside();
    SyncFolder(m_folder);
}

std::size_t WriteFilesAtomic(std::span<const FileToWrite> files) {
    std::vector<std::unique_ptr<AtomicFileWriter>> writers;
    std::string record;
    for (std::size_t i = 0; i < files.size(); ++i) {
        writers.push_back(std::make_unique<AtomicFileWriter>(files[i].path));
        if (!writers[i]->Append(files[i].bytes) || !writers[i]->Stage()) return i;
        record += AbsoluteOsPath(writers[i]->StagedPath()) + '\0' + AbsoluteOsPath(ToOsPath(files[i].path)) + '\0';
    }
    GroupRecord group;
    if (files.size() > 1 && !group.Write(ToOsPath(files[0].path), record)) return 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!writers[i]->Place()) {
            // Refused, not killed: the group goes back to its old files, and its record must not finish it.
            group.Drop();
            for (std::size_t j = i; j-- > 0;)
                writers[j]->Undo();
            return i;
        }
    }
    group.Drop();
    for (const auto& writer : writers)
        writer->Settle();
    return files.size();
}

bool WriteFileAtomic(TextView path, std::span<const std::uint8_t> bytes) {
    AtomicFileWriter writer(path);
    return writer.Append(bytes) && writer.Commit();
}

bool WriteFileAtomic(TextView path, std::string_view bytes) {
    return WriteFileAtomic(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::vector<Text> ListFilesByExtension(TextView folder, TextView ext) {
    std::vector<Text> names;
    const std::string osFolder = ToOsPath(folder);
    Dir dir(osFolder.empty() ? std::string(".") : osFolder);
    if (!dir.IsOpen()) return names;
    while (const dirent* entry = dir.Next()) {
        const std::string_view name = entry->d_name;
        const std::size_t dot = name.rfind('.');
        if (IsDotOrDotDot(name) || dot == std::string_view::npos) continue;
        if (!EqualsNoCase(Utf8ToText(name.substr(dot + 1)), ext)) continue;
        struct stat info {};
        const std::string full = (osFolder.empty() ? std::string() : osFolder + "/") + std::string(name);
        if (::stat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        names.push_back(Utf8ToText(name));
    }
    std::sort(names.begin(), names.end(), [](const Text& a, const Text& b) { return SortNoCase(a, b) < 0; });
    return names;
}

namespace {

enum class LeftBehind { None, Temporary, Aside, Group };

// What a name of the folder is: ".<target>.tmp-XXXXXX", its ".old" twin that held the target while it was
// replaced, or ".<target>.group-XXXXXX", the record of a group replaced together.
LeftBehind KindOf(std::string_view name, std::size_t& targetEnd) {
    if (!name.starts_with('.')) return LeftBehind::None;
    for (const auto& [marker, kind] : {std::pair{std::string_view(".tmp-"), LeftBehind::Temporary},
                                       std::pair{std::string_view(".group-"), LeftBehind::Group}}) {
        const std::size_t at = name.rfind(marker);
        if (at == std::string_view::npos || at < 2) continue;
        const std::string_view suffix = name.substr(at + marker.size());
        targetEnd = at;
        if (suffix.size() == 6) return kind;
        if (kind == LeftBehind::Temporary && suffix.size() == 10 && suffix.ends_with(".old")) return LeftBehind::Aside;
    }
    return LeftBehind::None;
}

}  // namespace

std::size_t RemoveStaleTemporaries(TextView folder, std::time_t startedAt) {
    std::size_t removed = 0;
    const std::string osFolder = ToOsPath(folder);
    Dir dir(osFolder.empty() ? std::string(".") : osFolder);
    if (!dir.IsOpen()) return removed;
    struct Stale {
        std::string path;
        LeftBehind kind;
        std::size_t targetEnd;
    };
    std::vector<Stale> stale;
    while (const dirent* entry = dir.Next()) {
        const std::string_view name = entry->d_name;
        std::size_t targetEnd = 0;
        const LeftBehind kind = KindOf(name, targetEnd);
        if (kind == LeftBehind::None) continue;
        const std::string full = FolderPrefix(osFolder) + std::string(name);
        struct stat info {};
        if (::lstat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_mtime >= startedAt) continue;
        // A copy of the program that is saving holds its files locked, however long it has been at it.
        if (!WriterIsGone(full)) continue;
        stale.push_back({full, kind, targetEnd});
    }
    // Groups first: their temporaries are the new files, not leftovers.
    std::stable_partition(stale.begin(), stale.end(), [](const Stale& s) { return s.kind == LeftBehind::Group; });
    for (const Stale& s : stale) {
        if (s.kind == LeftBehind::Group) {
            removed += FinishGroup(s.path);
            continue;
        }
        if (s.kind == LeftBehind::Aside) {
            // Moved aside where the file system has no links, and the kill came before the new file took its
            // place: the old file is the target's only copy.
            const std::string name = NameOf(s.path);
            const std::string target = FolderPrefix(osFolder) + name.substr(1, s.targetEnd - 1);
            struct stat targetInfo {};
            if (::lstat(target.c_str(), &targetInfo) != 0 && ::rename(s.path.c_str(), target.c_str()) == 0) {
                ++removed;
                continue;
            }
        }
        if (::unlink(s.path.c_str()) == 0) ++removed;
    }
    return removed;
}

std::vector<Text> SplitLines(std::string_view utf8) {
    if (utf8.starts_with("\xEF\xBB\xBF")) utf8.remove_prefix(3);
    std::vector<Text> lines;
    while (!utf8.empty()) {
        const std::size_t end = utf8.find('\n');
        std::string_view line = utf8.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(Utf8ToText(line));
        if (end == std::string_view::npos) break;
        utf8.remove_prefix(end + 1);
    }
    return lines;
}

bool ReadLines(TextView path, std::size_t maxBytes, std::vector<Text>& lines) {
    const ReadResult file = ReadWholeFile(path, maxBytes);
    if (!file) return false;
    const std::optional<DecodedTextFile> text =
        DecodeTextFile(std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
    if (!text) return false;
    lines = SplitLines(text->utf8);
    return true;
}

}  // namespace fw
