// LineHandOver.h: who writes and who waits. Lines of several threads share one open of the
// log: a logging call hands its line over (Push, under the shared lock, so lines are handed
// over in the order of their timestamps) and waits (Wait). One waiting call at a time holds
// the writer's role: it writes a round, the lines handed over so far, and gives the role to
// the thread of a line handed over meanwhile, or back. The library has no thread, timer or
// queue of its own: the lines waiting are those of calls that have not returned, on their
// stacks.
//
// The writer's role is a lock in all but name: it is taken and given back by a guard, so
// that an exception, a failure or an early return in a round gives it back and completes
// the round's lines. A logging call made on the thread that holds it (a new-handler, or
// other code the writer's own path runs) is told so by IsWriterThread and never waits for
// it. A thread that holds the shared lock while it waits lends it to the writer's thread for
// such a call, which could otherwise neither take the lock nor wait for it.
//
// Waiting costs little beside the round it waits for, whatever the system's calls cost: the
// hand-over measures its rounds as they run. A thread whose line is in the round in progress
// looks at it for as long as that round is still expected to take, and a round of one line
// more; a thread whose line waits for the next round, for about two rounds; so the role and
// the lines pass at once, and no thread looks longer than the rounds of its process take.
// Then it sleeps on its record until the writer wakes it. The writer completes its lines,
// hands the role on (to a thread that is looking, if any), and only then wakes the sleepers
// among them, so that waking costs the next round nothing.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/LineRecord.h"

class CLineHandOver {
public:
    // The work of a round, done by the holder of the writer's role (the appender). It takes
    // the lines with OldestHandedOver and TakeHandedOver, and must not throw: whatever it
    // meets goes into the records of the lines it concerns.
    class CRoundWork {
    public:
        // bOrphaned: the last holder of the role was ended in the middle of its round (the
        // process is ending): what it held (an open of the log) is to be let go first.
        virtual void WriteRound(CLineHandOver& handOver, bool bOrphaned) noexcept = 0;

    protected:
        ~CRoundWork() = default;
    };

    constexpr CLineHandOver() = default;
    CLineHandOver(const CLineHandOver&) = delete;
    CLineHandOver& operator=(const CLineHandOver&) = delete;

    // Hands the line over (caller holds the shared lock; the line is filled).
    void Push(CLineRecord& line);
    // Returns once the line is done; the calling thread writes the rounds that come to it.
    // bLendSharedLock: the caller holds the shared lock, and lends it to the writer's thread
    // while it waits. Must not be called on the writer's thread (IsWriterThread).
    void Wait(CLineRecord& line, CRoundWork& work, bool bLendSharedLock);

    // True when the calling thread holds the writer's role.
    bool IsWriterThread() const {
        return m_nRole.load(std::memory_order_relaxed) != 0 &&
               m_nWriterThread.load(std::memory_order_relaxed) == CurrentThread();
    }
    // For a call on the writer's thread that finds the shared lock taken: true when the
    // thread that holds it waits for the writer, lending it; the call then uses what the
    // lock guards as if it held the lock, and gives it back with ReturnSharedLock.
    bool TryBorrowSharedLock();
    void ReturnSharedLock();

    // The writer's, during WriteRound: the oldest line handed over and not taken (null when
    // there is none), and every line handed over so far, taken, in the order they were
    // handed over. Lines taken are completed when the round ends.
    CLineRecord* OldestHandedOver() const;
    CLineRecord* TakeHandedOver();

    // The role without a line, for the module's unload: taken only if nobody holds it and no
    // line waits (caller holds the shared lock, so none can be handed over meanwhile).
    bool TryTakeIdleRole();
    void GiveIdleRoleBack();

    // The child of a fork, whose only thread is the one that forked: the role free, nothing
    // handed over, nobody waiting. The lines of the parent's threads are the parent's to
    // write.
    void ResetInChild();

    // How long a round of this process takes, on average, in nanoseconds (0: none measured),
    // and a round of one line.
    unsigned long long RoundNanos() const { return m_nRoundNanos.load(std::memory_order_relaxed); }
    unsigned long long LoneRoundNanos() const {
        return m_nLoneRoundNanos.load(std::memory_order_relaxed);
    }

private:
    class CRoleGuard;
    class CLending;
    class CLooking;

    static uintptr_t CurrentThread();
    // Takes the role if it is free; true when taken.
    bool TryTakeRole();
    // Writes one round with the role held, then completes it (CRoleGuard).
    void RunRound(CRoundWork& work, bool bOrphaned);
    // Completes the lines of the round (which took nTook nanoseconds), hands the role to a
    // line handed over meanwhile or gives it back, then wakes the sleepers among the lines
    // completed.
    void EndRound(unsigned long long nTook);
    // Picks the thread to write the next round among the lines handed over (the role held,
    // and at least one line waiting), and hands the role to it.
    void HandOn();
    // Looks at the line until its state is no longer nState or the role is free, as long as
    // that is worth it (see above); true when either happened.
    bool SpinOn(const CLineRecord& line, unsigned nState);
    // How long to look at a line in state nState before sleeping, in nanoseconds; 0: sleep.
    unsigned long long LookBudget(unsigned nState) const;
    // Sleeps on the line's state, if it is still nState.
    void SleepOn(CLineRecord& line, unsigned nState);

    // The lines handed over and not taken, the last first; pushed under the shared lock.
    // The words that many threads look at each have a line of their own.
    alignas(64) std::atomic<CLineRecord*> m_pPushed{nullptr};
    alignas(64) std::atomic<unsigned> m_nRole{0};  // 1 while a thread holds the writer's role
    std::atomic<uintptr_t> m_nWriterThread{0};     // its thread, or 0 while being handed on
    alignas(64) std::atomic<int> m_nLent{0};       // the holder of the shared lock lends it
    std::atomic<int> m_nBorrowed{0};               // calls on the writer's thread borrowing it
    alignas(64) std::atomic<unsigned long long> m_nRoundNanos{0};  // averages (see above)
    std::atomic<unsigned long long> m_nLoneRoundNanos{0};
    std::atomic<unsigned long long> m_nRoundStart{0};  // when the round in progress began
    std::atomic<unsigned> m_nLooking{0};  // threads looking at their lines

    // The writer's: the lines of the round in progress, in order.
    CLineRecord* m_pRound = nullptr;
};
