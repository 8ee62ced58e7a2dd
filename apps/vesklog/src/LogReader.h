// LogReader.h: reads one log file, once or following it, across the trims of its size
// control.
//
// The reader keeps its place as a byte position and the bytes just before it (the end of
// the last lines read). Each poll is one look at the file (LogFileView.h):
//
// - the file grew: the new whole lines are read (a last line without its line end waits
//   for it while following); a line longer than the cap is passed over beyond it, in
//   bounded memory, and passed on cut when its end comes (LineSplitter.h);
// - the file is another one at the same name, got shorter, or no longer holds the bytes
//   before the position: it was trimmed, replaced or rewritten. When it starts with the
//   two notice lines of a trim, the reader finds the end of the lines it read in the kept
//   tail, by their bytes, and goes on after them: no line twice, none skipped that is still
//   in the file. When those lines are gone too, the trim dropped lines that were never read:
//   that is said once, on standard error (or by the sink, CLineSink::Gap), and reading
//   goes on at the start of the kept tail. A file without the notices is read from its
//   start.
// - the file is missing: while following, the reader waits for it to come back.
//
// The start: the reader takes what the file holds at its first look, up to the length that
// look found, as what was there before it started; -n N takes the last N records of that
// (found by reading back from that length, not by reading the whole file, where the records
// before cannot change the selection), and the pipeline is told that the data ends there.
// Whatever was written after the first look is news, also when it was written while the
// reader was still reading up to there. A file that is not there at the first look is all
// news once it comes.
//
// A trim in place rewrites the file while the reader may be reading (natively the reader
// takes no lock): a look that finds the head, the bytes before its position or the file
// read twice changed under its reads, or a file that still has the length the notice
// gives as the old one, is busy and tried again a moment later.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "LineOutput.h"
#include "LineSplitter.h"
#include "LogFileView.h"

// A place in a log that a reader can go on from in a later run (--forward --state): the
// file, the position just after a line, and the bytes before it from a line start, by which
// the place is found again after trims.
struct VESKLOG_READ_MARK {
    VESKLOG_FILE_ID id;
    unsigned long long nPos = 0;
    std::string context;
};

class CLogReader {
public:
    enum { POLL_READ, POLL_MORE, POLL_BUSY, POLL_MISSING, POLL_FAILED };

    // The lines read go to sink (a pipeline, LinePipeline.h), the notes to notes.
    CLogReader(const std::string& strPath, const std::string& strName, CLineSink& sink,
               CNoteSink& notes);

    // Before the first poll: reading goes on after mark, as if this reader had read up to
    // there; a file trimmed or replaced since is handled as on any look.
    void Restore(const VESKLOG_READ_MARK& mark);
    // The file that the lines passed on last come from.
    const VESKLOG_FILE_ID& FileId() const { return m_id; }

    // One look at the file: reads what is new and passes its lines on. POLL_MORE: there is
    // more to read at once; POLL_BUSY: try again in a moment; POLL_FAILED: see Error().
    // Without bFollow a last line without line end is read as well. Unless POLL_MORE or
    // POLL_BUSY, the pipeline is told that the data ends here for now.
    int Poll(bool bFollow);

    const std::string& Error() const { return m_strError; }
    const std::string& Name() const { return m_strName; }
    // Trims found while reading (by a shorter or replaced file) and gaps reported.
    unsigned long long Trims() const { return m_nTrims; }
    unsigned long long Gaps() const { return m_nGaps; }

    // How long the next look may wait after a change, at most nMost milliseconds, without
    // risking lines that a trim drops before they are read. A trim drops the oldest quarter
    // of the log (by default): the pause is shorter than the writer takes, at the pace the
    // last looks found, to write a quarter of the size limit (the one the notices give, or
    // at least the file's length). It starts at a millisecond after a quiet look or a
    // trim, and at most doubles from one pause to the next, so that a writer that starts
    // at full speed is measured before the reader waits longer.
    int NextPauseMillis(int nMost);

private:
    // What a look found besides the bytes it read, passed on once it has ended: a line (of
    // a trim's notices, or one cut at the cap that ends where the file changed), a note, or
    // the note of lines that a trim removed before they were read (a gap).
    struct ACTION {
        int nKind;
        size_t nStart;  // the index of its text in m_texts
        size_t nLength;
        unsigned long long nOffset;
        unsigned long long nLeftOut;
        unsigned long long nEnd;  // a line's end (after its line end); a gap's bytes, about
    };
    enum { ACTION_LINE, ACTION_NOTE, ACTION_GAP };
    void Feed();
    void AddLine(const VESKLOG_LINE& line, std::vector<ACTION>& actions);
    ACTION Note(const std::string& strText);
    ACTION OwnLine(std::string&& strLine, unsigned long long nOffset, unsigned long long nLeftOut,
                   unsigned long long nEnd);
    struct HEAD {
        bool bNotices = false;
        size_t nLength = 0;  // of the notice lines and the empty line after them
        long long nLimitKBytes = 0;
        long long nOldKBytes = 0;
        long long nKeptKBytes = 0;
    };

    int Look(const VESKLOG_FILE_LOOK& look, bool bFollow, std::vector<ACTION>& actions);
    // A file that is new, shorter or changed before the place: taken up again (the steps
    // below, in their order).
    int Resync(const VESKLOG_FILE_LOOK& look, bool bNewFile, std::vector<ACTION>& actions);
    static bool Unfinished(const HEAD& notices, unsigned long long nSize);
    int Failed();
    int StartFile(const VESKLOG_FILE_LOOK& look);
    int ReadAnew(bool bNewFile, std::vector<ACTION>& actions);
    int TakeSnapshot(const VESKLOG_FILE_LOOK& look, const std::string& head, const HEAD& notices,
                     std::string& snapshot);
    void PassNotices(const std::string& snapshot, const HEAD& notices,
                     std::vector<ACTION>& actions);
    void ResumeAfterTrim(const std::string& snapshot, const HEAD& notices,
                         std::vector<ACTION>& actions);
    int ReadNew(const VESKLOG_FILE_LOOK& look, bool bFollow, std::vector<ACTION>& actions);
    unsigned long long StartPosition(unsigned long long nEnd);
    bool StartAt(unsigned long long nPos);
    void EndStart();
    bool ContextHolds();
    void KeepContext(const char* p, size_t n);
    bool Settled(bool bUnfinished, unsigned long long nSize);
    static HEAD ReadHead(const std::string& bytes);
    static bool FindResume(const std::string& snapshot, size_t nStart, const std::string& context,
                           size_t& nResume);

    std::string m_strName;
    CLineSink& m_pipeline;
    CNoteSink& m_notes;
    CLogFileView m_view;
    CLineSplitter m_splitter;
    std::string m_strError;
    std::string m_buffer;           // what the last look read (its storage serves look after look)
    bool m_bFeed = false;           // it is to be taken apart into lines, from m_nPos on
    bool m_bFeedEnd = false;        // and it ends the file (reading once)
    std::vector<ACTION> m_actions;  // what it found
    std::vector<std::string> m_texts;  // the lines of their own and the notes among it

    bool m_bHaveFile = false;    // a file is being read (the last look found one)
    bool m_bEverOpened = false;  // some file has been read at this name
    bool m_bToldWaiting = false;
    bool m_bStarting = true;             // what the first look found is not read to its end yet
    unsigned long long m_nStartEnd = 0;  // the length the first look found
    bool m_bStartEnded = false;          // the pipeline is told at the end of this poll
    VESKLOG_FILE_ID m_id;
    unsigned long long m_nPos = 0;  // just after the last byte read
    std::string m_context;          // the bytes before m_nPos, from a line start
    bool m_bSettling = false;
    unsigned long long m_nSettleSize = 0;  // the length the settling look found
    std::chrono::steady_clock::time_point m_settleStart;
    unsigned long long m_nTrims = 0;
    unsigned long long m_nGaps = 0;

    // The writer's pace: the length at the last look and when it was taken, the bytes per
    // millisecond it grew by since the look before, the size limit the last notices gave.
    bool m_bLooked = false;
    std::chrono::steady_clock::time_point m_lastLook;
    unsigned long long m_nLastSize = 0;
    double m_dBytesPerMilli = 0;
    unsigned long long m_nLimitBytes = 0;
    int m_nPauseCap = 1;  // the longest next pause, in milliseconds
};
