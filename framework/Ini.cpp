/*
 * Reads and changes INI text one line at a time, so that any line not touched is written back byte
 * for byte. IniText::Parse splits UTF-8 text into lines, keeping each line's end and marking it as
 * a section header, a key or other text. Find, Set, RemoveKey and RemoveSection walk those lines,
 * tracking whether the section currently open matches. Each profile function loads the file again
 * through the encoding decoder. The writing ones go through ChangeFile, which takes a mutex and
 * then a lock file, re-reads the file and applies the change, then writes the result back in its
 * original encoding only when something changed.
 */
#include "framework/Ini.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <mutex>

#include "framework/Files.h"
#include "framework/TextFileEncoding.h"

namespace fw {
namespace {

// Serializes every ChangeFile within this process; the lock file taken next covers the other
// processes.
std::mutex& WriteLock() {
    static std::mutex lock;
    return lock;
}

// A CR counts as a blank so that a last line without LF reads the same as it does once a line is added after it.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Returns a view into `s`, so the caller's storage must outlive it. Example: " \tkey \r" gives
// "key".
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// True for a CR or an LF anywhere, which would split one stored line into two when read back.
bool HasLineBreak(TextView s) { return s.find_first_of(u"\r\n") != TextView::npos; }

// A view without a copy, valid only while `bytes` lives.
std::string_view AsChars(const Bytes& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Keeps the encoding next to the parsed text so that a write can encode the file the way it was
// read.
struct LoadedIni {
    IniText text;
    TextFileEncoding encoding = TextFileEncoding::Utf8;
};

// The file's text, or nothing when it exists but cannot be taken as an INI file of ours.
std::optional<LoadedIni> LoadWithEncoding(TextView file) {
    // A missing file reads as an empty INI in UTF-8, so a later write creates the file. Any other
    // failed read, such as a file over the size limit, gives nothing.
    const ReadResult read = ReadWholeFile(file, kMaxIniFileBytes);
    if (read.status == ReadStatus::Missing) return LoadedIni{IniText::Parse({}), TextFileEncoding::Utf8};
    if (!read) return std::nullopt;
    // Fails for UTF-16 with an odd byte count; such a file gives the default to readers and is
    // refused by writers.
    const std::optional<DecodedTextFile> decoded = DecodeTextFile(AsChars(read.bytes));
    if (!decoded) return std::nullopt;
    return LoadedIni{IniText::Parse(decoded->utf8), decoded->encoding};
}

// Readers need no encoding, so it is dropped here.
std::optional<IniText> Load(TextView file) {
    std::optional<LoadedIni> loaded = LoadWithEncoding(file);
    if (!loaded) return std::nullopt;
    return std::move(loaded->text);
}

// Several copies of the program may share one working directory, so a read-change-rename must exclude the other
// processes as well as this one's threads. The INI file itself cannot carry the lock: the rename replaces it.
class CrossProcessLock {
public:
    // The lock file sits beside the INI, with a dot before its name: "cfg/app.ini" gives
    // "cfg/.app.ini.lock", and "app.ini" gives ".app.ini.lock".
    explicit CrossProcessLock(TextView file) {
        std::string path = ToOsPath(file);
        const std::size_t slash = path.rfind('/');
        path.insert(slash == std::string::npos ? 0 : slash + 1, ".");
        path += ".lock";
        // O_CREAT lets the first writer create the lock file, and O_CLOEXEC keeps the descriptor
        // out of child processes.
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0) return;
        int locked;
        // flock is retried when a signal interrupts the wait. Any other failure closes the
        // descriptor and leaves m_fd at -1, so Held() answers false.
        do {
            locked = ::flock(m_fd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~CrossProcessLock() {
        if (m_fd >= 0) ::close(m_fd);  // closing the last descriptor releases the lock
    }
    CrossProcessLock(const CrossProcessLock&) = delete;
    CrossProcessLock& operator=(const CrossProcessLock&) = delete;

    // A folder that takes no lock file takes no rewritten INI either, so a change without the lock is refused.
    bool Held() const { return m_fd >= 0; }

private:
    // -1 whenever no lock is held.
    int m_fd = -1;
};

// The order matters: first the thread mutex, then the file lock, and only then the load, so that
// `change` sees what other writers left. A false from `change` writes nothing and returns false. A
// change that leaves `changed` false returns true without a write.
template <class Change>
bool ChangeFile(TextView file, Change change) {
    const std::lock_guard<std::mutex> hold(WriteLock());
    const CrossProcessLock lock(file);
    if (!lock.Held()) return false;
    std::optional<LoadedIni> loaded = LoadWithEncoding(file);
    if (!loaded) return false;
    bool changed = false;
    if (!change(loaded->text, changed)) return false;
    return !changed || WriteFileAtomic(file, EncodeTextFile(loaded->text.Serialize(), loaded->encoding));
}

// Blanks around a value and matching quotes are lost on reading, so such values are written in quotes.
std::string StoredValue(TextView value) {
    // Example: " a" is stored as "\" a\"". The value "'x'" is stored as "\"'x'\"", which reads
    // back as 'x' because only the outer pair of quotes is removed.
    const std::string text = TextToUtf8(value);
    const bool blankEdge = !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()));
    const bool quoted =
        text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front();
    return blankEdge || quoted ? "\"" + text + "\"" : text;
}

}  // namespace

// `raw` is kept unchanged so that Serialize reproduces the line. Lines starting with ';', and
// lines with no '=' or with '=' first, stay Kind::Other.
IniText::Line IniText::ParseLine(std::string raw, std::string end) {
    Line line;
    const std::string_view text = TrimBlanks(raw);
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        line.kind = Kind::Section;
        // The name runs from after '[' to the first ']', or to the end of the line when there is
        // none. Examples: "[ Main ] ; x" gives "Main", and "[Main" gives "Main".
        line.name = Utf8ToText(TrimBlanks(text.substr(1, close == std::string_view::npos ? text.npos : close - 1)));
    } else if (!text.starts_with(';')) {
        const std::size_t equals = text.find('=');
        // The name stops at the first '=', so a key name can never contain one. A line such as
        // "=x" has an empty name and is not a key.
        if (equals != std::string_view::npos && equals > 0) {
            line.kind = Kind::Key;
            line.name = Utf8ToText(TrimBlanks(text.substr(0, equals)));
            std::string_view value = TrimBlanks(text.substr(equals + 1));
            // Exactly one outer pair is removed, and only when both ends carry the same quote:
            // "'abc'" gives abc, while "'abc\"" stays as written.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
                value = value.substr(1, value.size() - 2);
            }
            line.value = Utf8ToText(value);
        }
    }
    line.raw = std::move(raw);
    line.end = std::move(end);
    return line;
}

IniText IniText::Parse(std::string_view utf8) {
    IniText ini;
    // The BOM is held apart so that the first line parses cleanly, and Serialize puts it back in
    // front.
    if (utf8.starts_with("\xEF\xBB\xBF")) {
        ini.m_bom = utf8.substr(0, 3);
        utf8.remove_prefix(3);
    }
    while (!utf8.empty()) {
        // Lines split at LF, and a CR just before the LF becomes part of the end "\r\n". A last
        // line without an LF gets the end "". Text ending in LF adds no empty last line: "a\n"
        // gives one line.
        const std::size_t newline = utf8.find('\n');
        std::string_view raw = utf8.substr(0, newline);
        std::string end;
        if (newline != std::string_view::npos) {
            end = "\n";
            if (raw.ends_with('\r')) {
                raw.remove_suffix(1);
                end = "\r\n";
            }
        }
        ini.m_lines.push_back(ParseLine(std::string(raw), std::move(end)));
        if (newline == std::string_view::npos) break;
        utf8.remove_prefix(newline + 1);
    }
    return ini;
}

// Every occurrence of a matching section is searched in file order, and the first matching key
// wins. Keys above the first section header are never found, because inSection starts false.
std::optional<Text> IniText::Find(TextView section, TextView key) const {
    bool inSection = false;
    for (const Line& line : m_lines) {
        if (line.kind == Kind::Section) {
            inSection = EqualsNoCase(line.name, section);
        } else if (inSection && line.kind == Kind::Key && EqualsNoCase(line.name, key)) {
            return line.value;
        }
    }
    return std::nullopt;
}

// New lines copy the first line end found in the file. An empty file, or one line with no end,
// gets "\n".
std::string IniText::NewLineEnd() const {
    for (const Line& line : m_lines) {
        if (!line.end.empty()) return line.end;
    }
    return "\n";
}

// Rejected input changes nothing. Note that the search for an existing key compares the untrimmed
// `key`, while a new line stores the trimmed `name`.
bool IniText::Set(TextView section, TextView key, TextView value) {
    Text name(key);
    Trim(name, u' ');
    Trim(name, u'\t');
    if (name.empty() || name.front() == u'[' || name.front() == u';' || name.find(u'=') != Text::npos ||
        HasLineBreak(key) || HasLineBreak(section) || HasLineBreak(value) || section.find(u']') != TextView::npos) {
        return false;
    }

    bool inSection = false;
    for (Line& line : m_lines) {
        if (line.kind == Kind::Section) {
            inSection = EqualsNoCase(line.name, section);
        } else if (inSection && line.kind == Kind::Key && EqualsNoCase(line.name, key)) {
            // The key keeps its spelling in the file; only its value changes.
            line = ParseLine(TextToUtf8(line.name) + "=" + StoredValue(value), line.end);
            return true;
        }
    }

    // The insertion point defaults to the end of the file, which is where a new section goes.
    const std::string end = NewLineEnd();
    std::size_t insertAt = m_lines.size();
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind != Kind::Section || !EqualsNoCase(m_lines[i].name, section)) continue;
        // After the last key of the section's first occurrence, so that comments and blank lines that separate
        // it from the next section stay where they are.
        insertAt = i + 1;
        // The scan stops at the next header. A section with no keys gets the new key right after
        // its header.
        for (std::size_t j = i + 1; j < m_lines.size() && m_lines[j].kind != Kind::Section; ++j) {
            if (m_lines[j].kind == Kind::Key) insertAt = j + 1;
        }
        break;
    }
    std::vector<Line> added;
    // The header is added together with the key, at the end of the file.
    if (!HasSection(section)) {
        added.push_back(ParseLine("[" + TextToUtf8(section) + "]", end));
    }
    added.push_back(ParseLine(TextToUtf8(name) + "=" + StoredValue(value), end));
    // When the line before the insertion point has no end, it gets one. Example: "[A]\nx=1" with
    // no final LF, after Set("A", "y", "2"), becomes "[A]\nx=1\ny=2\n" and not "x=1y=2".
    if (insertAt > 0 && m_lines[insertAt - 1].end.empty()) m_lines[insertAt - 1].end = end;
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt), added.begin(), added.end());
    return true;
}

bool IniText::HasSection(TextView section) const {
    for (const Line& line : m_lines) {
        if (line.kind == Kind::Section && EqualsNoCase(line.name, section)) return true;
    }
    return false;
}

// Removes the key from every occurrence of the section. The index advances only past lines that
// are kept, so erasing never skips a line.
bool IniText::RemoveKey(TextView section, TextView key) {
    bool inSection = false;
    bool removed = false;
    for (std::size_t i = 0; i < m_lines.size();) {
        const Line& line = m_lines[i];
        if (line.kind == Kind::Section) inSection = EqualsNoCase(line.name, section);
        if (inSection && line.kind == Kind::Key && EqualsNoCase(line.name, key)) {
            m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        } else {
            ++i;
        }
    }
    return removed;
}

// Removes each matching header together with every line up to the next header, comments and blank
// lines included. Lines above the first header are never removed.
bool IniText::RemoveSection(TextView section) {
    bool inSection = false;
    bool removed = false;
    for (std::size_t i = 0; i < m_lines.size();) {
        if (m_lines[i].kind == Kind::Section) inSection = EqualsNoCase(m_lines[i].name, section);
        if (inSection) {
            m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        } else {
            ++i;
        }
    }
    return removed;
}

// Writes the BOM first, then each line's raw text followed by its end.
std::string IniText::Serialize() const {
    std::string out = m_bom;
    for (const Line& line : m_lines)
        out.append(line.raw).append(line.end);
    return out;
}

// Sets the key in an empty IniText and checks that it reads back. Example: the key " k" is stored
// trimmed as "k", so Find(section, " k") misses and the answer is false.
bool IniCanHold(TextView section, TextView key, TextView value) {
    IniText ini = IniText::Parse({});
    return ini.Set(section, key, value) && ini.Find(section, key) == value;
}

Text GetPrivateProfileString(TextView section, TextView key, TextView defaultValue, std::size_t bufferSize,
                             TextView file) {
    // Size 0 gives an empty result without reading the file.
    if (bufferSize == 0) return Text();
    const std::optional<IniText> ini = Load(file);
    // A file that cannot be loaded counts as missing, so the default is returned.
    std::optional<Text> value = ini ? ini->Find(section, key) : std::nullopt;
    Text result = value ? std::move(*value) : Text(defaultValue);
    // Example: bufferSize 4 and the value "hello" give "hel".
    if (result.size() > bufferSize - 1) result.resize(bufferSize - 1);
    return result;
}

int GetPrivateProfileInt(TextView section, TextView key, int defaultValue, TextView file) {
    const std::optional<IniText> ini = Load(file);
    const std::optional<Text> value = ini ? ini->Find(section, key) : std::nullopt;
    return value ? ProfileIntValue(*value) : defaultValue;
}

// Parsing stops at the first non-digit, with no leading blanks allowed: "+99x" gives 99, "abc"
// gives 0 and " 5" gives 0.
int ProfileIntValue(TextView value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == u'-' || value[i] == u'+')) negative = value[i++] == u'-';
    std::int64_t magnitude = 0;
    for (; i < value.size() && value[i] >= u'0' && value[i] <= u'9'; ++i) {
        // The cap at INT_MAX + 1 keeps the int64 from overflowing however many digits follow. It
        // also lets "-2147483648" reach INT_MIN exactly.
        magnitude = std::min<std::int64_t>(magnitude * 10 + (value[i] - u'0'), std::int64_t{INT_MAX} + 1);
    }
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    // Example: "-99999999999" caps at 2147483648, and negated that is INT_MIN. The unsigned
    // "2147483648" clamps to INT_MAX.
    return static_cast<int>(std::clamp<std::int64_t>(signedValue, INT_MIN, INT_MAX));
}

bool WritePrivateProfileString(TextView section, TextView key, TextView value, TextView file) {
    // A successful Set always counts as a change, so the file is rewritten even when it already
    // held that value. A refused Set writes nothing.
    return ChangeFile(file, [&](IniText& ini, bool& changed) { return changed = ini.Set(section, key, value); });
}

bool UpdatePrivateProfile(TextView file, const std::function<bool(IniText&)>& change) {
    return ChangeFile(file, [&](IniText& ini, bool& changed) {
        // Whether to write is decided by comparing the whole serialized text before and after the
        // change.
        const std::string before = ini.Serialize();
        if (!change(ini)) return false;
        changed = ini.Serialize() != before;
        return true;
    });
}

bool DeletePrivateProfileKey(TextView section, TextView key, TextView file) {
    return ChangeFile(file, [&](IniText& ini, bool& changed) {
        // Nothing removed means nothing written, and the call still returns true.
        changed = ini.RemoveKey(section, key);
        return true;
    });
}

bool DeletePrivateProfileSection(TextView section, TextView file) {
    return ChangeFile(file, [&](IniText& ini, bool& changed) {
        changed = ini.RemoveSection(section);
        return true;
    });
}

}  // namespace fw
