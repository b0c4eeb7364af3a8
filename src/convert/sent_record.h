// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The sent record: what the service holds of one eQSL account, so that a run sends only the QSOs
// it does not hold yet. One file per account in the settings folder, one line per QSO, UTF-8 text
// that a user can read:
//
//   Ortolan sent record, version 1
//   # call<TAB>date<TAB>time<TAB>band<TAB>mode<TAB>recorded<TAB>how[<TAB>reason<TAB>NAME=value...]
//   JA1ABC<TAB>20261220<TAB>1234<TAB>40m<TAB>CW<TAB>20261220<TAB>added
//   JA1XYZ<TAB>20261220<TAB>1240<TAB>20m<TAB>FT8<TAB>20261220<TAB>duplicate
//   JA1ZZZ<TAB>20261220<TAB>1250<TAB>20m<TAB>FT2<TAB>20261220<TAB>refused<TAB>Bad Mode: FT2<TAB>CALL=JA1ZZZ<TAB>...
//
// Date and time are UTC as the page sends them (YYYYMMDD, HHMM), "recorded" is the day the reply
// was taken in. A backslash, tab, CR or LF inside a text is written \\, \t, \r, \n. The file is
// replaced in one step, so a kill at any moment leaves the old file or the new one.

#include "platform/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace convert {

// What tells one QSO from another at the service.
struct QsoKey {
    std::u16string call; // as sent, ASCII letters in capitals (the service's own case)
    std::u16string date; // YYYYMMDD, UTC
    std::u16string time; // HHMM, UTC
    std::u16string band; // the ADIF band name of the frequency; empty when it lies in no band
    std::u16string mode; // as sent, ASCII letters in capitals

    bool operator==(const QsoKey&) const = default;
};

// The key of a QSO from the values its page sends: CALL, QSO_DATE (YYYYMMDD), TIME_ON (HHMM or
// HHMMSS; the seconds are not part of the key), FREQ in MHz and MODE. nullopt when the date or
// the time is not written with those digits.
std::optional<QsoKey> makeKey(std::u16string_view call, std::u16string_view date, std::u16string_view time,
                              std::u16string_view freqMHz, std::u16string_view mode);
// The same into key, whose storage is reused: keying a long log then allocates nothing for each
// QSO. false, and key of no use, where the other gives nullopt.
bool makeKey(QsoKey& key, std::u16string_view call, std::u16string_view date, std::u16string_view time,
             std::u16string_view freqMHz, std::u16string_view mode);
// The text of that key as the record keeps it, written into buffer from at on, made from the
// values straight away: a run looks up every QSO of a long log by it, a batch of keys at a time in
// one buffer, with no key made on the way. Gives where the text ends; buffer is grown where it has
// no room, and its bytes beyond that end are of no use. npos where makeKey gives nullopt.
std::size_t writeKeyText(std::string& buffer, std::size_t at, std::u16string_view call, std::u16string_view date,
                         std::u16string_view time, std::u16string_view freqMHz, std::u16string_view mode);

// One value of the upload record as it was sent, kept for a refused QSO: a refused QSO goes again
// only when one of these has changed since.
struct SentValue {
    std::u16string name; // the ADIF field name, "FREQ"
    std::u16string value;
    bool operator==(const SentValue&) const = default;
};
using SentValues = std::vector<SentValue>;

enum class HeldAs : std::uint8_t {
    Added,        // the service took it from one of our pages
    AlreadyThere, // the service had it before (a duplicate warning)
    Refused,      // the service would not take it: reason and values say why and what was sent
};

struct SentEntry {
    QsoKey key;
    std::u16string recorded; // YYYYMMDD: the day the reply was taken in
    HeldAs how = HeldAs::Added;
    std::u16string reason{}; // Refused only: the service's words
    SentValues values{};     // Refused only

    bool operator==(const SentEntry&) const = default;
};

// The entries of one account, looked up by key. Entries are kept as the lines of the file (the
// text the load read, as it was read, and lines added since), so a load is a scan and an index,
// and a save is a copy.
class SentRecord {
public:
    // What a run does with a QSO of the log.
    enum class Status : std::uint8_t {
        New,            // not in the record: send it
        Held,           // added or already there: leave it out
        RefusedAsSent,  // refused with these very values: leave it out, and count it
        RefusedChanged, // refused, but a value has changed since: send it again
    };

    SentRecord();

    Status status(const QsoKey& key, const SentValues& values) const;
    // The status of each key text (of writeKeyText) as status() gives it with no values sent, into
    // out: many keys at once, so that memory is read ahead of each lookup. A refused one's values
    // are then compared by status().
    void statusesOf(std::span<const std::string_view> keys, std::span<Status> out) const;
    std::optional<SentEntry> find(const QsoKey& key) const;
    // Adds the entry, or replaces the one of its key. false, and nothing changed, for an entry the
    // file cannot hold: a date, time or recorded day not of its digits, a band not in the table.
    [[nodiscard]] bool put(const SentEntry& entry);
    // Every entry in the order the file keeps them: the order they were put, a replaced one last.
    std::vector<SentEntry> entries() const;
    std::size_t size() const { return m_index.count; }

    // The file's whole text, and the record read from one; the failure is the reason the text
    // is not a record of this version (in Japanese), naming the line.
    std::string text() const;
    static platform::Result<SentRecord> fromText(std::string text);

private:
    struct Line {
        std::uint32_t offset = 0;
        std::uint32_t keyLength = 0; // the five key fields with their tabs
        std::uint32_t length = 0;    // without the line end
        bool live = true;
        bool refused = false; // how the QSO is held: refused, so its values are compared
    };
    std::string_view lineText(const Line& line) const { return {m_text.data() + line.offset, line.length}; }
    std::string_view keyText(const Line& line) const { return {m_text.data() + line.offset, line.keyLength}; }
    bool keyAt(std::uint32_t offset, std::string_view key) const;
    struct Slot;
    // The slot of the line of key, whose hash is hash; nullptr when the record does not hold key.
    const Slot* slotOf(std::string_view key, std::uint32_t hash) const;
    // The status of key, held by the slot's line, or New where slot is nullptr.
    Status statusAt(const Slot* slot, std::size_t keyLength, const SentValues& values) const;
    void index(std::uint32_t line) { index(line, hashOf(keyText(m_lines[line]))); }
    static std::uint32_t hashOf(std::string_view key); // 31 bits, as a slot keeps them
    // The lines of text from begin to end, checked and their keys hashed, into part: a long
    // record's text is read in parts at once. first: the part that begins with the line after the
    // header.
    struct Part;
    static void readPart(std::string& text, std::size_t begin, std::size_t end, bool first, Part& part);

    // The text of the file read, or of a new one, and the lines put since, each after an LF; a
    // replaced line stays in the text but not in the index and is not saved. Plain when the text
    // is just what text() gives.
    std::string m_text;
    bool m_plain = true;
    std::vector<Line> m_lines;
    // Open addressing: the line's offset in the text + 1 per slot (0 for none) beside the key's
    // hash, so that a probe compares a line's key only when the hashes agree, and reads only the
    // key's text to do so (whether the line is a refusal is the slot's too); at most half the
    // slots are used.
    struct Slot {
        std::uint32_t pos = 0;
        std::uint32_t hash : 31 = 0; // hashOf's bits
        std::uint32_t refused : 1 = 0;
    };
    struct Index {
        std::vector<Slot> buckets; // not "slots": a word Qt takes for its own
        std::size_t count = 0;
    } m_index;
    void index(std::uint32_t line, std::uint32_t hash);
    void indexAll(std::uint32_t first, std::span<const std::uint32_t> hashes); // line first + i has hashes[i]
};

// The record's file for the account in the settings folder: "sent-<call sign>.txt", the call sign
// in capitals as the service treats it, each character other than A-Z and 0-9 written as _ and
// its UTF-8 bytes in hex (JA1ABC/P is "sent-JA1ABC_2FP.txt"), so that no call sign can name
// another folder or another account's file. nullopt for an empty call sign.
std::optional<std::filesystem::path> sentRecordPath(const std::filesystem::path& settingsFolder,
                                                    std::u16string_view callSign);

struct LoadedRecord {
    SentRecord record;
    // Not empty when the file could not be read and was set aside: says so, in Japanese, naming
    // the file and the name it was kept under. The record is then a new, empty one.
    std::u16string notice;
};

// Reads the record's file; a missing file is an empty record. A file that cannot be read (damaged,
// of another version, refused by the system) is renamed beside itself with now's UTC date and time
// ("sent-JA1ABC.txt.20261220-123456.unreadable") and an empty record begins; when even that rename
// fails the load fails, so that a save cannot overwrite what could not be read.
platform::Result<LoadedRecord> loadSentRecord(const std::filesystem::path& file,
                                              std::chrono::system_clock::time_point now);

// The same load begun on a thread of its own, so that it goes on while the export is read: the
// file is read and checked there, and only finish(), on the caller's thread, sets aside a file that
// could not be read, so that nothing is done to it when the run stops before it gets there.
class SentRecordLoad {
public:
    explicit SentRecordLoad(std::filesystem::path file);
    SentRecordLoad(const SentRecordLoad&) = delete;
    SentRecordLoad& operator=(const SentRecordLoad&) = delete;
    ~SentRecordLoad(); // waits for the read
    const std::filesystem::path& file() const { return m_file; }
    // What loadSentRecord gives; once only.
    platform::Result<LoadedRecord> finish(std::chrono::system_clock::time_point now);

private:
    struct Pending;
    std::filesystem::path m_file;
    std::unique_ptr<Pending> m_pending;
};

// Replaces the file with the record in one step (owner-only, old or new whole after any kill).
platform::Result<void> saveSentRecord(const std::filesystem::path& file, const SentRecord& record);

// A QSO of a page as it was sent.
struct SentQso {
    QsoKey key;
    SentValues values;
};

// A QSO as a line of the service's reply names it (a duplicate or a refusal); the reply gives no
// time. date is YYYYMMDD (separators between the digits, "2026/12/20", are skipped); call, band
// and mode compare without case, and the mode matches a QSO sent as its submode and the other way
// round. A field the line does not give is empty.
struct ReplyQso {
    std::u16string call;
    std::u16string date;
    std::u16string band;
    std::u16string mode;
    std::u16string reason; // refusals: the service's words, kept with the refused QSO
};

// What the reply to one page says, independent of how the page was read.
struct ReplyFacts {
    bool fromService = false; // the page is the service's reply
    bool error = false;       // it holds an Error line (an account refused, or any other)
    bool hasResult = false;   // it gives "Result: added out of received records added"
    std::int64_t added = 0;
    std::int64_t received = 0;
    std::vector<ReplyQso> duplicates;
    std::vector<ReplyQso> refusals;
};

struct Learned {
    enum class Outcome : std::uint8_t {
        Recorded,     // entries hold every QSO of the page
        NotService,   // not the service's reply, or no count in it
        Error,        // an Error line
        CountsDiffer, // received is not the QSOs sent, or sent less refused is not added + duplicates
        Unmatched,    // a line names no QSO of the page, or cannot tell which of several it names
    };
    Outcome outcome = Outcome::NotService;
    // Recorded only: one entry per QSO of the page, taken in on recorded (YYYYMMDD).
    std::vector<SentEntry> entries;
};

// What a page's reply proves about the page's QSOs: when the reply is the service's, holds no Error
// and its counts add up (the QSOs sent are the QSOs received, and sent less refused is added plus
// duplicates), every QSO of the page is held: refused where a refusal names it, already there where
// a duplicate names it, added otherwise. Anything short of that teaches nothing of the page, so its
// QSOs go again next time (and then come back as duplicates). QSOs that a line's call, date, band
// and mode cannot tell apart (two of one day) must all share the line's fate, or nothing is learnt.
Learned learnFromReply(std::span<const SentQso> page, const ReplyFacts& reply, std::u16string_view recorded);

} // namespace convert
