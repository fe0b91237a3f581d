// Files and folders. Paths are Text; "\" separators of the program's relative names ("Languages\en.ini") are
// accepted everywhere and become "/". Relative paths resolve against the working directory, where the program
// keeps its data files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Text.h"

namespace fw {

using Bytes = std::vector<std::uint8_t>;

// "\" becomes "/"; nothing else changes.
Text NormalizePath(TextView path);

// Joins with exactly one "/" between the parts; an empty part yields the other one.
Text JoinPath(TextView folder, TextView name);

// The UTF-8 form the operating system is given.
std::string ToOsPath(TextView path);

Text GetWorkingDirectory();
bool SetWorkingDirectory(TextView folder);

// For names that come from data (an upper-cased file name in a table must still find "VK51x.FLM"): every part of
// the path that does not exist as written is matched without regard to ASCII case against its folder's entries.
// Answers the path as it exists on disk, or the normalised path unchanged when nothing matches.
Text ResolvePathNoCase(TextView path);

bool FileExists(TextView path);     // a regular file (or a link to one)
bool FolderExists(TextView path);   // a folder (or a link to one)
bool DeleteFile(TextView path);     // false when it could not be removed (also when it did not exist)
bool CreateFolders(TextView path);  // creates the missing folders of the path; true when the folder exists after

enum class ReadStatus { Ok, Missing, TooLarge, Failed };

struct ReadResult {
    ReadStatus status = ReadStatus::Failed;
    Bytes bytes;
    explicit operator bool() const { return status == ReadStatus::Ok; }
};

// Reads a whole file whose size is known to be at most maxBytes; a larger file is refused unread (TooLarge).
ReadResult ReadWholeFile(TextView path, std::size_t maxBytes);

// Writes the file whole or not at all: a temporary file in the same folder, flushed to disk, then renamed over
// the target. On failure the temporary is removed, the old file is untouched, and the answer is false.
bool WriteFileAtomic(TextView path, std::span<const std::uint8_t> bytes);
bool WriteFileAtomic(TextView path, std::string_view bytes);

// The same for a file written in pieces, so a large output never has to be held whole: the pieces go to a
// temporary file beside the target, and Commit puts it in the target's place. Without a successful Commit the
// temporary is removed and the target stays as it was.
//
// The temporary has no name while it is written (an O_TMPFILE file), so a writer killed then leaves nothing
// behind. A new file appears whole under the target's name. Replacing a file needs a name to rename from: the
// temporary is named ".<target>.tmp-XXXXXX" for the moment between its last byte on disk and its placing. Where the
// file system makes no unnamed files it is
// ".new-XXXXXX" from the start, and named so when it is staged. Everything a writer names it holds with a shared
// lock (flock) before the name exists, for its whole life: the clean-up takes only what it can lock, so another
// copy's save in progress is never taken for a killed one. A save into a folder other than the one set by
// SetSaveNotesFolder leaves a note there (".saving-XXXXXX", naming its folder) while it may have names on disk,
// so that the clean-up of the notes folder, which the program's start runs, clears a folder written once.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(TextView path);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // False once any piece failed; later pieces are not written.
    bool Append(std::span<const std::uint8_t> bytes);
    bool Append(std::string_view bytes);
    bool Commit();

    // Commit in steps, for files that must change together. Flush puts the pieces on disk, still without a name;
    // Stage (flushing first if needed) gives the temporary its name. Place moves the target's present file aside
    // and the temporary into its place; Undo gives the target its old file back, Settle drops the old file. A
    // staged temporary that is never placed is removed. Place refuses when the target's file went away after
    // Stage saw one, so that an undo from a group's record restores what the record says.
    bool Flush();
    bool Stage();
    bool Place();
    void Undo();
    void Settle();
    // The staged temporary's path, as the file system has it.
    const std::string& StagedPath() const { return m_temp; }
    // Whether the target had a file when the temporary was staged.
    bool ReplacesAFile() const { return m_replaces; }

private:
    void Discard();
    void DropAside();

    std::string m_target, m_tempPrefix, m_temp, m_scratch, m_folder, m_aside;
    int m_fd = -1;
    int m_asideFd = -1;  // holds the lock on the old file while it is aside
    bool m_failed = false;
    bool m_flushed = false;
    bool m_staged = false;
    bool m_replaces = false;
    int m_noteFd = -1;  // holds the note of this save in the notes folder
    std::string m_note;
};

// The folder whose clean-up the program's start runs (the profile): saves into other folders leave their notes
// there. Empty (the default) keeps no notes.
void SetSaveNotesFolder(TextView folder);

// The contents of one file of a group that is written together.
struct FileToWrite {
    TextView path;
    std::span<const std::uint8_t> bytes;
};

// Writes every file whole, or none of them: each target keeps its old file unless all are written. Answers
// files.size() on success, otherwise the index of the file that could not be written. Every file is written and
// flushed before any gets a name. Before the first target is replaced, a record of the group
// (".<first target>.group-XXXXXX" in the first target's folder) names every staged temporary and its target: a
// writer killed while it replaces them leaves the record, and the clean-up puts the remaining temporaries in
// place, so the group ends all new, as it ends all old when the kill came before the record. A group refused
// half-way renames its record ".<first target>.undo-XXXXXX" before it goes back, so that a kill while it goes
// back ends it all old. A member in another folder has ".<its target>.ingroup-XXXXXX" beside it, naming the
// record, so that the clean-up of its folder too finishes the group rather than take it for a leftover.
std::size_t WriteFilesAtomic(std::span<const FileToWrite> files);

// The steps of a group write, for a test that stops a writer at one of them: index is the file's, or the count of
// files where the step is the group's.
enum class GroupWriteStep { Flushed, Staged, Recorded, Placed, Refused, Undone, Unrecorded };
using GroupWriteObserver = void (*)(GroupWriteStep step, std::size_t index);
void SetGroupWriteObserver(GroupWriteObserver observer);

// Names (not paths) of the regular files in folder whose extension (without the dot) equals ext without regard
// to ASCII case, sorted without regard to case. A missing folder gives an empty list.
std::vector<Text> ListFilesByExtension(TextView folder, TextView ext);

// A save killed between naming its temporary and the rename leaves the temporary behind. Removes those of folder
// whose writer is gone (no lock held on them), gives back a target's old file that a killed save had moved aside,
// finishes (or takes back, when refused) the groups of files a killed writer was replacing, and clears the
// folders named by the notes of killed saves. Scratch files (".new-XXXXXX", which have a moment without their
// lock) go only when last changed before startedAt. Every save does this for its own folder; the program's start
// does it for the working directory and the profile. Answers how many it cleared.
std::size_t RemoveStaleTemporaries(TextView folder, std::time_t startedAt);

// Lines of UTF-8 text: a leading BOM is skipped, lines end at LF, a CR before the LF (or at the end) is dropped,
// a final line without LF counts, and a text ending in LF has no empty last line.
std::vector<Text> SplitLines(std::string_view utf8);

// Reads the lines of a text file of at most maxBytes, UTF-8 or UTF-16 with a byte-order mark; false when it
// cannot be read whole.
bool ReadLines(TextView path, std::size_t maxBytes, std::vector<Text>& lines);

}  // namespace fw
