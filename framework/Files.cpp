#include "framework/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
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

bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system that cannot refuse for us: the names are random, so a look first is enough.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Names the open file prefix + six random characters (or the six given, once); `scratch` is the name it has now,
// if any, which it loses. The name, or empty when none could be given.
std::string NameFresh(int fd, const std::string& scratch, const std::string& prefix, std::string_view suffix = {}) {
    for (int attempt = 0; attempt < (suffix.empty() ? 64 : 1); ++attempt) {
        std::string name = prefix + (suffix.empty() ? RandomSuffix() : std::string(suffix));
        if (scratch.empty() ? LinkOpenFile(fd, name) : RenameNoReplace(scratch, name)) return name;
        if (errno != EEXIST) break;
    }
    return {};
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

// A new file of folder, held before it has any name the clean-up takes without regard to age: without a name at
// all where the file system makes such files (O_TMPFILE), elsewhere under the scratch name ".new-XXXXXX" (set in
// scratch), which the clean-up takes only once it is older than the clean-up's start. -1 when none could be made.
int OpenHeld(const std::string& folder, std::string& scratch) {
    scratch.clear();
    int fd = HaveProcFds() ? ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) : -1;
    if (fd < 0) {
        scratch = FolderPrefix(folder) + ".new-XXXXXX";
        fd = ::mkostemp(scratch.data(), O_CLOEXEC);
    }
    if (fd >= 0 && HoldWhileWriting(fd)) return fd;
    if (fd >= 0) {
        if (!scratch.empty()) ::unlink(scratch.c_str());
        ::close(fd);
    }
    scratch.clear();
    return -1;
}

void SyncFolder(const std::string& folder) {
    // Makes renames durable; the data is already safe, so a failure here changes nothing.
    Fd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.Get() >= 0) ::fsync(folderFd.Get());
}

std::string AbsoluteOsPath(const std::string& path) {
    std::filesystem::path absolute = path;
    if (!path.starts_with('/')) {
        std::error_code error;
        const std::filesystem::path current = std::filesystem::current_path(error);
        if (error) return path;
        absolute = current / path;
    }
    std::string normal = absolute.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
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

// A small file written whole, held by its writer, before it gets its name (prefix + six random characters): the
// clean-up never finds it half written, nor unheld while its writer lives. durable: on disk before it is named,
// and its name too before the answer. The name, or empty (and fd -1) when it could not be made.
std::string CreateHeldFile(const std::string& folder, const std::string& prefix, std::string_view contents,
                           bool durable, int& fd, std::string_view suffix = {}) {
    std::string scratch, path;
    fd = OpenHeld(folder, scratch);
    if (fd >= 0 && WriteAll(fd, reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()) &&
        (!durable || ::fsync(fd) == 0)) {
        path = NameFresh(fd, scratch, prefix, suffix);
    }
    if (path.empty()) {
        if (!scratch.empty()) ::unlink(scratch.c_str());
        if (fd >= 0) ::close(fd);
        fd = -1;
    } else if (durable) {
        SyncFolder(folder);
    }
    return path;
}

void DropHeldFile(std::string& path, int& fd) {
    // The name goes while the lock still marks it as ours.
    if (!path.empty()) ::unlink(path.c_str());
    path.clear();
    if (fd >= 0) ::close(fd);
    fd = -1;
}

class HeldFile {
public:
    HeldFile() = default;
    ~HeldFile() { Drop(); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool Create(const std::string& folder, const std::string& prefix, std::string_view contents,
                std::string_view suffix = {}) {
        m_path = CreateHeldFile(folder, prefix, contents, true, m_fd, suffix);
        return !m_path.empty();
    }
    // Gives it another name in its folder, still held; false when it keeps the one it had.
    bool Rename(const std::string& path) {
        if (m_path.empty() || path.empty() || ::rename(m_path.c_str(), path.c_str()) != 0) return false;
        m_path = path;
        return true;
    }
    void Drop() { DropHeldFile(m_path, m_fd); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    int m_fd = -1;
};

// A group's record names each member's staged temporary, its target and whether the target had a file to
// replace ("1") or not ("0"), NUL separated, absolute. Named ".<first target>.group-XXXXXX" while the group goes
// forward, and ".<first target>.undo-XXXXXX" once it was refused and goes back.
// A member in another folder has ".<its target>.ingroup-XXXXXX" beside it, naming the record, for as long as the
// record is there: the clean-up of that folder finishes the group from its record rather than take the member's
// temporary for a leftover.
constexpr std::string_view kGroupMarker = ".group-";
constexpr std::string_view kUndoMarker = ".undo-";
constexpr std::string_view kMemberMarker = ".ingroup-";

std::string MarkedAs(const std::string& recordPath, std::string_view from, std::string_view to) {
    const std::size_t at = recordPath.rfind(from);
    return at == std::string::npos ? std::string()
                                   : recordPath.substr(0, at) + std::string(to) + recordPath.substr(at + from.size());
}

// A killed writer's group. Going forward: every temporary still there goes to its target, and the old files moved
// aside go. Going back (the group was refused), in the writer's order: a temporary still there goes, an old file
// moved aside gets its target back, and a target that had no file before loses the one placed. Answers how many
// files it cleared.
std::size_t FinishGroup(const std::string& recordPath, bool back) {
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
    struct Member {
        std::string temp, target, aside;
        bool replaces;
    };
    std::vector<Member> members;
    for (std::size_t i = 0; i + 2 < parts.size(); i += 3) {
        if (IsTemporaryOf(parts[i], parts[i + 1]))
            members.push_back({parts[i], parts[i + 1], parts[i] + ".old", parts[i + 2] == "1"});
    }
    if (back) std::reverse(members.begin(), members.end());
    std::size_t cleared = 0;
    const auto isFile = [](const std::string& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    };
    for (const Member& m : members) {
        const bool staged = isFile(m.temp);
        if (!back) {
            if (staged && ::rename(m.temp.c_str(), m.target.c_str()) == 0) ++cleared;
            if (::unlink(m.aside.c_str()) == 0) ++cleared;
        } else {
            if (staged && ::unlink(m.temp.c_str()) == 0) ++cleared;
            if (isFile(m.aside)) {
                // A second name of the target's old file leaves both names in place: the second one goes.
                if (::rename(m.aside.c_str(), m.target.c_str()) == 0) ++cleared;
                ::unlink(m.aside.c_str());
            } else if (!staged && !m.replaces && ::unlink(m.target.c_str()) == 0) {
                ++cleared;
            }
        }
        SyncFolder(FolderOf(m.target));
    }
    if (::unlink(recordPath.c_str()) == 0) ++cleared;
    return cleared;
}

std::mutex g_notesLock;
std::string g_notesFolder;
GroupWriteObserver g_groupObserver = nullptr;

void Observe(GroupWriteStep step, std::size_t index) {
    if (g_groupObserver != nullptr) g_groupObserver(step, index);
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

void SetSaveNotesFolder(TextView folder) {
    const std::string os = ToOsPath(folder);
    const std::lock_guard<std::mutex> hold(g_notesLock);
    g_notesFolder = os.empty() ? std::string() : AbsoluteOsPath(os);
}

void SetGroupWriteObserver(GroupWriteObserver observer) { g_groupObserver = observer; }

AtomicFileWriter::AtomicFileWriter(TextView path) : m_target(ToOsPath(path)) {
    m_folder = FolderOf(m_target);
    const std::string name = NameOf(m_target);
    if (name.empty()) return;
    std::string notes;
    {
        const std::lock_guard<std::mutex> hold(g_notesLock);
        notes = g_notesFolder;
    }
    // The note comes before any name this save gives in its folder; a save that cannot leave one still cleans up
    // after itself, and the next save into the folder after a kill.
    const std::string folder = AbsoluteOsPath(m_folder);
    if (!notes.empty() && folder != notes)
        m_note = CreateHeldFile(notes, FolderPrefix(notes) + ".saving-", folder, false, m_noteFd);
    // What a writer killed in this folder left behind goes before this one adds its own.
    RemoveStaleTemporaries(Utf8ToText(m_folder), std::time(nullptr));
    const std::size_t slash = m_target.rfind('/');
    m_tempPrefix = (slash == std::string::npos ? std::string() : m_target.substr(0, slash + 1)) + "." + name + ".tmp-";
    m_fd = OpenHeld(m_folder, m_scratch);
    if (m_fd < 0) return;
    // The new file keeps the permissions of the one it replaces; a new one gets the usual 0644.
    struct stat old {};
    const mode_t mode = ::stat(m_target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    if (::fchmod(m_fd, mode) != 0) m_failed = true;
}

AtomicFileWriter::~AtomicFileWriter() {
    Discard();
    DropAside();
    DropHeldFile(m_note, m_noteFd);
}

void AtomicFileWriter::Discard() {
    // The names go while the lock still marks them as ours.
    if (!m_temp.empty()) ::unlink(m_temp.c_str());
    if (!m_scratch.empty()) ::unlink(m_scratch.c_str());
    m_temp.clear();
    m_scratch.clear();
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
    if (m_fd < 0 || m_failed || m_flushed) return false;
    if (!WriteAll(m_fd, bytes.data(), bytes.size())) m_failed = true;
    return !m_failed;
}

bool AtomicFileWriter::Append(std::string_view bytes) {
    return Append(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool AtomicFileWriter::Commit() {
    if (!Flush()) return false;
    // A file where there was none needs no name of its own first: it appears whole under the target's.
    if (!m_staged && m_scratch.empty() && LinkOpenFile(m_fd, m_target)) {
        Discard();
        SyncFolder(m_folder);
        return true;
    }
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

bool AtomicFileWriter::Flush() {
    if (m_fd < 0 || m_flushed) return m_flushed;
    if (m_failed || ::fsync(m_fd) != 0) {
        Discard();
        return false;
    }
    m_flushed = true;
    return true;
}

bool AtomicFileWriter::Stage() {
    if (m_fd < 0 || m_staged) return m_staged;
    if (!Flush()) return false;
    struct stat info {};
    m_replaces = ::lstat(m_target.c_str(), &info) == 0;
    // The file gets its name only now, already locked: no moment exists in which the clean-up could take it for a
    // killed writer's, and the moment until it is placed is short.
    m_temp = NameFresh(m_fd, m_scratch, m_tempPrefix);
    if (m_temp.empty()) {
        Discard();
        return false;
    }
    m_scratch.clear();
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
    } else if (m_replaces) {
        return false;  // the file Stage saw is gone: a record would give back one that is not there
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
    // Every file is on disk before any has a name: a kill while a large one is written leaves nothing behind.
    for (std::size_t i = 0; i < files.size(); ++i) {
        writers.push_back(std::make_unique<AtomicFileWriter>(files[i].path));
        if (!writers[i]->Append(files[i].bytes) || !writers[i]->Flush()) return i;
        Observe(GroupWriteStep::Flushed, i);
    }
    std::string record;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!writers[i]->Stage()) return i;
        record += AbsoluteOsPath(writers[i]->StagedPath()) + '\0' + AbsoluteOsPath(ToOsPath(files[i].path)) + '\0' +
                  (writers[i]->ReplacesAFile() ? "1" : "0") + '\0';
    }
    Observe(GroupWriteStep::Staged, files.size());
    std::vector<std::unique_ptr<HeldFile>> members;  // dropped after the record
    HeldFile group;
    if (files.size() > 1) {
        const std::string first = AbsoluteOsPath(ToOsPath(files[0].path));
        const std::string prefix = FolderPrefix(FolderOf(first)) + "." + NameOf(first) + std::string(kGroupMarker);
        const std::string id = RandomSuffix();
        std::vector<std::string> folders = {FolderOf(first)};
        for (std::size_t i = 1; i < files.size(); ++i) {
            const std::string target = AbsoluteOsPath(ToOsPath(files[i].path));
            if (std::find(folders.begin(), folders.end(), FolderOf(target)) != folders.end()) continue;
            folders.push_back(FolderOf(target));
            members.push_back(std::make_unique<HeldFile>());
            if (!members.back()->Create(
                    FolderOf(target),
                    FolderPrefix(FolderOf(target)) + "." + NameOf(target) + std::string(kMemberMarker), prefix + id)) {
                return 0;
            }
        }
        if (!group.Create(FolderOf(first), prefix, record, id)) return 0;
    }
    Observe(GroupWriteStep::Recorded, files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!writers[i]->Place()) {
            // Refused, not killed: the group goes back to its old files, and a kill from here on must take it back
            // too. Where the record cannot say so, it goes before the first file goes back.
            if (!group.Rename(MarkedAs(group.Path(), kGroupMarker, kUndoMarker))) group.Drop();
            Observe(GroupWriteStep::Refused, i);
            for (std::size_t j = i; j-- > 0;) {
                writers[j]->Undo();
                Observe(GroupWriteStep::Undone, j);
            }
            return i;
        }
        Observe(GroupWriteStep::Placed, i);
    }
    group.Drop();
    Observe(GroupWriteStep::Unrecorded, files.size());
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

enum class LeftBehind { None, Temporary, Aside, Group, Undo, Member, Scratch, Note };

bool HasSixCharacterSuffix(std::string_view name, std::string_view prefix) {
    return name.size() == prefix.size() + 6 && name.starts_with(prefix);
}

// What a name of the folder is: ".<target>.tmp-XXXXXX", its ".old" twin that held the target while it was
// replaced, ".<target>.group-XXXXXX" or ".<target>.undo-XXXXXX", the record of a group replaced together,
// ".<target>.ingroup-XXXXXX", which names the record of a group a member of this folder belongs to, ".new-XXXXXX",
// a file not yet held, or ".saving-XXXXXX", the note of a save into another folder.
LeftBehind KindOf(std::string_view name, std::size_t& targetEnd) {
    if (!name.starts_with('.')) return LeftBehind::None;
    if (HasSixCharacterSuffix(name, ".new-")) return LeftBehind::Scratch;
    if (HasSixCharacterSuffix(name, ".saving-")) return LeftBehind::Note;
    for (const auto& [marker, kind] :
         {std::pair{std::string_view(".tmp-"), LeftBehind::Temporary}, std::pair{kGroupMarker, LeftBehind::Group},
          std::pair{kUndoMarker, LeftBehind::Undo}, std::pair{kMemberMarker, LeftBehind::Member}}) {
        const std::size_t at = name.rfind(marker);
        if (at == std::string_view::npos || at < 2) continue;
        const std::string_view suffix = name.substr(at + marker.size());
        targetEnd = at;
        if (suffix.size() == 6) return kind;
        if (kind == LeftBehind::Temporary && suffix.size() == 10 && suffix.ends_with(".old")) return LeftBehind::Aside;
    }
    return LeftBehind::None;
}

std::size_t ClearFolder(const std::string& osFolder, std::time_t startedAt, bool followNotes) {
    std::size_t removed = 0;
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
        if (kind == LeftBehind::None || (kind == LeftBehind::Note && !followNotes)) continue;
        const std::string full = FolderPrefix(osFolder) + std::string(name);
        struct stat info {};
        if (::lstat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // Only a scratch file has a moment, just after it is made, without its writer's lock.
        if (kind == LeftBehind::Scratch && info.st_mtime >= startedAt) continue;
        // A copy of the program that is saving holds its files locked, however long it has been at it.
        if (!WriterIsGone(full)) continue;
        stale.push_back({full, kind, targetEnd});
    }
    // Groups first: their temporaries are the new files (or, going back, their old files aside), not leftovers.
    // Notes last: they name other folders.
    const auto rank = [](LeftBehind kind) {
        if (kind == LeftBehind::Group || kind == LeftBehind::Undo || kind == LeftBehind::Member) return 0;
        return kind == LeftBehind::Note ? 2 : 1;
    };
    std::stable_sort(stale.begin(), stale.end(),
                     [&](const Stale& a, const Stale& b) { return rank(a.kind) < rank(b.kind); });
    for (const Stale& s : stale) {
        if (s.kind == LeftBehind::Group || s.kind == LeftBehind::Undo) {
            removed += FinishGroup(s.path, s.kind == LeftBehind::Undo);
            continue;
        }
        if (s.kind == LeftBehind::Member) {
            const ReadResult named = ReadWholeFile(Utf8ToText(s.path), 1 << 16);
            const std::string record = named ? std::string(named.bytes.begin(), named.bytes.end()) : std::string();
            std::size_t recordEnd = 0;
            if (KindOf(NameOf(record), recordEnd) == LeftBehind::Group) {
                // Forward under its first name, back under its second; its writer is this file's.
                const std::string back = MarkedAs(record, kGroupMarker, kUndoMarker);
                struct stat info {};
                if (::lstat(record.c_str(), &info) == 0 && S_ISREG(info.st_mode) && WriterIsGone(record))
                    removed += FinishGroup(record, false);
                else if (::lstat(back.c_str(), &info) == 0 && S_ISREG(info.st_mode) && WriterIsGone(back))
                    removed += FinishGroup(back, true);
            }
        }
        if (s.kind == LeftBehind::Note) {
            const ReadResult note = ReadWholeFile(Utf8ToText(s.path), 1 << 16);
            if (note && !note.bytes.empty()) {
                const std::string noted(note.bytes.begin(), note.bytes.end());
                if (noted != AbsoluteOsPath(osFolder)) removed += ClearFolder(noted, startedAt, false);
            }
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
        if (::unlink(s.path.c_str()) == 0 && s.kind != LeftBehind::Note && s.kind != LeftBehind::Member) ++removed;
    }
    return removed;
}

}  // namespace

std::size_t RemoveStaleTemporaries(TextView folder, std::time_t startedAt) {
    return ClearFolder(ToOsPath(folder), startedAt, true);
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
