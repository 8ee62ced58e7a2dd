// The hand-over of lines between logging calls (LineHandOver.h): the writer's role, waiting
// and waking.

#include "core/LineHandOver.h"

#include "platform/Lock.h"
#include "platform/Threads.h"

namespace {

// A waiter looks at its line, pausing in between, and reads the clock every so many pauses.
const unsigned SPIN_PAUSES_PER_LOOK = 64;
// Sleepers woken after a round by its writer once the role is handed on; more are woken at
// once, as they are found.
const int WAKE_LATER_MAX = 32;

}  // namespace

// Gives the role back (or hands it on) when a round ends, by any path.
class CLineHandOver::CRoleGuard {
public:
    explicit CRoleGuard(CLineHandOver& handOver)
        : m_handOver(handOver), m_nStart(VeskMonotonicNanos()) {
        m_handOver.m_nRoundStart.store(m_nStart, std::memory_order_relaxed);
    }
    ~CRoleGuard() { m_handOver.EndRound(VeskMonotonicNanos() - m_nStart); }
    CRoleGuard(const CRoleGuard&) = delete;
    CRoleGuard& operator=(const CRoleGuard&) = delete;

private:
    CLineHandOver& m_handOver;
    const unsigned long long m_nStart;
};

namespace {

// Averages a measure over the last eight or so, so that it follows what the process sees now.
void Average(std::atomic<unsigned long long>& nAverage, unsigned long long nMeasured) {
    const unsigned long long nWas = nAverage.load(std::memory_order_relaxed);
    nAverage.store(nWas == 0 ? nMeasured : (nWas * 7 + nMeasured) / 8, std::memory_order_relaxed);
}

}  // namespace

// Lends the shared lock, which the waiting thread holds, to the writer's thread while the
// thread waits; when the wait ends it takes it back once no call of the writer's thread
// uses it.
class CLineHandOver::CLending {
public:
    CLending(CLineHandOver& handOver, bool bLend) : m_handOver(handOver), m_bLend(bLend) {
        if (m_bLend) m_handOver.m_nLent.store(1);
    }
    ~CLending() {
        if (!m_bLend) return;
        m_handOver.m_nLent.store(0);
        while (m_handOver.m_nBorrowed.load() != 0) VeskCpuPause();
    }
    CLending(const CLending&) = delete;
    CLending& operator=(const CLending&) = delete;

private:
    CLineHandOver& m_handOver;
    const bool m_bLend;
};

uintptr_t CLineHandOver::CurrentThread() { return VeskCurrentThreadId(); }

void CLineHandOver::Push(CLineRecord& line) {
    // Pushed one at a time, under the shared lock, in the order of their timestamps; the
    // writer takes them all at once and turns them around.
    line.bSubmitted = true;
    line.nState.store(0, std::memory_order_relaxed);
    line.nThread = CurrentThread();
    line.pNext = m_pPushed.load(std::memory_order_relaxed);
    while (!m_pPushed.compare_exchange_weak(line.pNext, &line)) {
    }
}

bool CLineHandOver::TryTakeRole() {
    // A thread that hands a line over looks at the role after its push, and a writer that
    // gives the role back looks at the lines after it: one of the two sees the other.
    if (m_nRole.load() != 0) return false;
    unsigned nFree = 0;
    if (!m_nRole.compare_exchange_strong(nFree, 1)) return false;
    m_nWriterThread.store(CurrentThread(), std::memory_order_relaxed);
    return true;
}

void CLineHandOver::Wait(CLineRecord& line, CRoundWork& work, bool bLendSharedLock) {
    const CLending lending(*this, bLendSharedLock);
    for (;;) {
        const unsigned nState = line.nState.load(std::memory_order_acquire);
        if (nState & CLineRecord::STATE_DONE) break;
        if (nState & CLineRecord::STATE_WRITER) {
            // The role was handed to this thread.
            line.nState.fetch_and(~static_cast<unsigned>(CLineRecord::STATE_WRITER));
            m_nWriterThread.store(CurrentThread(), std::memory_order_relaxed);
            RunRound(work, false);
            continue;
        }
        if (TryTakeRole()) {
            RunRound(work, false);
            continue;
        }
        if (SpinOn(line, nState)) continue;
        if (VeskProcessIsEnding()) {
            // The other threads have been ended, the holder of the role with them, perhaps in
            // the middle of its round: nobody would ever wake this one. It takes the role for
            // itself and writes its own line alone; the lines of the ended threads, on their
            // stacks, are dropped unread.
            m_nRole.store(1);
            m_nWriterThread.store(CurrentThread(), std::memory_order_relaxed);
            m_pRound = nullptr;
            line.pNext = nullptr;
            m_pPushed.store(&line);
            RunRound(work, true);
            continue;
        }
        SleepOn(line, nState);
    }
    line.bSubmitted = false;
}

void CLineHandOver::RunRound(CRoundWork& work, bool bOrphaned) {
    const CRoleGuard guard(*this);
    work.WriteRound(*this, bOrphaned);
}

void CLineHandOver::EndRound(unsigned long long nTook) {
    // The round's lines are done: each record's state is the last thing of it touched, since
    // its thread may return (and its stack go) at once. The sleepers among them are woken
    // once the role is on its way, by address alone.
    std::atomic<unsigned>* apWake[WAKE_LATER_MAX];
    int nWake = 0;
    int nLines = 0;
    for (CLineRecord* p = m_pRound; p != nullptr; ++nLines) {
        CLineRecord* const pNext = p->pNext;
        std::atomic<unsigned>* const pState = &p->nState;
        const unsigned nWas = pState->exchange(CLineRecord::STATE_DONE);
        if (nWas & CLineRecord::STATE_SLEEPING) {
            if (nWake < WAKE_LATER_MAX)
                apWake[nWake++] = pState;
            else
                VeskWakeWord(pState);
        }
        p = pNext;
    }
    m_pRound = nullptr;
    Average(m_nRoundNanos, nTook);
    if (nLines == 1) Average(m_nLoneRoundNanos, nTook);

    if (m_pPushed.load() != nullptr) {
        HandOn();
    } else {
        m_nWriterThread.store(0, std::memory_order_relaxed);
        m_nRole.store(0);
        // A line handed over since the look above, whose thread saw the role still taken.
        if (m_pPushed.load() != nullptr && TryTakeRole()) HandOn();
    }
    for (int i = 0; i < nWake; ++i) VeskWakeWord(apWake[i]);
}

void CLineHandOver::HandOn() {
    // The lines handed over are waiting, and none can be taken but by the holder of the role:
    // their records stay. A thread that is looking at its line takes the role at once; one
    // asleep is woken.
    CLineRecord* const pNewest = m_pPushed.load(std::memory_order_acquire);
    CLineRecord* pChosen = pNewest;
    for (CLineRecord* p = pNewest; p != nullptr; p = p->pNext) {
        if (!(p->nState.load(std::memory_order_relaxed) & CLineRecord::STATE_SLEEPING)) {
            pChosen = p;
            break;
        }
    }
    m_nWriterThread.store(pChosen->nThread, std::memory_order_relaxed);
    const unsigned nWas = pChosen->nState.fetch_or(CLineRecord::STATE_WRITER);
    if (nWas & CLineRecord::STATE_SLEEPING) VeskWakeWord(&pChosen->nState);
}

unsigned long long CLineHandOver::LookBudget(unsigned nState) const {
    const unsigned long long nRound = RoundNanos();
    if (nRound == 0) return 0;  // no round measured yet
    const unsigned long long nLone = LoneRoundNanos() != 0 ? LoneRoundNanos() : nRound;
    if (nState & CLineRecord::STATE_TAKEN) {
        // Done when the round in progress ends: as long as that round is still expected to
        // take, and a round of one line more.
        const unsigned long long nSince =
            VeskMonotonicNanos() - m_nRoundStart.load(std::memory_order_relaxed);
        return (nRound > nSince ? nRound - nSince : 0) + nLone;
    }
    // Waits for the next round: as long as this one and the next take.
    return 2 * nRound + nLone;
}

// Counts the calling thread among those looking at their lines while it lives.
class CLineHandOver::CLooking {
public:
    explicit CLooking(std::atomic<unsigned>& nLooking)
        : m_nLooking(nLooking), m_nBefore(nLooking.fetch_add(1, std::memory_order_relaxed)) {}
    ~CLooking() { m_nLooking.fetch_sub(1, std::memory_order_relaxed); }
    CLooking(const CLooking&) = delete;
    CLooking& operator=(const CLooking&) = delete;
    // The threads looking before this one.
    unsigned Before() const { return m_nBefore; }

private:
    std::atomic<unsigned>& m_nLooking;
    const unsigned m_nBefore;
};

bool CLineHandOver::SpinOn(const CLineRecord& line, unsigned nState) {
    // Threads look only while those looking leave a processor for the writer.
    const CLooking looking(m_nLooking);
    if (looking.Before() + 2 > VeskProcessorCount()) return false;
    const unsigned long long nBudget = LookBudget(nState);
    if (nBudget == 0) return false;
    const unsigned long long nStart = VeskMonotonicNanos();
    for (unsigned nPause = 1;; ++nPause) {
        if (line.nState.load(std::memory_order_acquire) != nState || m_nRole.load() == 0)
            return true;
        VeskCpuPause();
        if (nPause % SPIN_PAUSES_PER_LOOK == 0 && VeskMonotonicNanos() - nStart > nBudget)
            return false;
    }
}

void CLineHandOver::SleepOn(CLineRecord& line, unsigned nState) {
    const unsigned nSleeping = nState | CLineRecord::STATE_SLEEPING;
    if (nState != nSleeping && !line.nState.compare_exchange_strong(nState, nSleeping)) return;
    VeskWaitWord(&line.nState, nSleeping);
}

bool CLineHandOver::TryBorrowSharedLock() {
    // Only the writer's thread borrows: a call nested in one that borrows already goes on
    // with it.
    if (m_nBorrowed.load() > 0) {
        m_nBorrowed.fetch_add(1);
        return true;
    }
    if (m_nLent.load() == 0) return false;
    m_nBorrowed.fetch_add(1);
    // The lender takes the lock back by clearing m_nLent before it looks at m_nBorrowed: a
    // borrow counted before that is waited for, one counted after it sees m_nLent clear.
    if (m_nLent.load() != 0) return true;
    m_nBorrowed.fetch_sub(1);
    return false;
}

void CLineHandOver::ReturnSharedLock() { m_nBorrowed.fetch_sub(1); }

CLineRecord* CLineHandOver::OldestHandedOver() const {
    CLineRecord* pOldest = m_pPushed.load(std::memory_order_acquire);
    while (pOldest != nullptr && pOldest->pNext != nullptr) pOldest = pOldest->pNext;
    return pOldest;
}

CLineRecord* CLineHandOver::TakeHandedOver() {
    CLineRecord* pPushed = m_pPushed.exchange(nullptr, std::memory_order_acquire);
    CLineRecord* pOrdered = nullptr;
    while (pPushed != nullptr) {
        CLineRecord* const pNext = pPushed->pNext;
        pPushed->nState.fetch_or(CLineRecord::STATE_TAKEN);
        pPushed->pNext = pOrdered;
        pOrdered = pPushed;
        pPushed = pNext;
    }
    if (m_pRound == nullptr) {
        m_pRound = pOrdered;
    } else {
        CLineRecord* pLast = m_pRound;
        while (pLast->pNext != nullptr) pLast = pLast->pNext;
        pLast->pNext = pOrdered;
    }
    return pOrdered;
}

bool CLineHandOver::TryTakeIdleRole() { return m_pPushed.load() == nullptr && TryTakeRole(); }

void CLineHandOver::GiveIdleRoleBack() {
    m_nWriterThread.store(0, std::memory_order_relaxed);
    m_nRole.store(0);
}

void CLineHandOver::ResetInChild() {
    m_pPushed.store(nullptr);
    m_nRole.store(0);
    m_nWriterThread.store(0);
    m_nLent.store(0);
    m_nBorrowed.store(0);
    m_nLooking.store(0);
    m_pRound = nullptr;
}
