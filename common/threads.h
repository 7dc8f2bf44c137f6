// Worker threads for the heavy loops: work items handed out one at a time in increasing order,
// a ten-step progress display and the run's timing. Every worker has a 4 MB stack.
#pragma once

constexpr int MAX_THREADS = 64;

// The count actually used for a requested value: -1 means the processor count; everything
// is kept within 1..MAX_THREADS.
int ClampThreadCount(int requested);
// Decides the count when still -1 (processor count) and clamps it; prints "%i threads\n".
void SetDefaultThreadCount();

void RunWorkItems(int count, bool showProgress, void (*item)(int));
void RunThreads(int count, bool showProgress, void (*threadFunction)(int));
// The next item number of the current run, or -1 when all have been handed out.
int NextWorkItem();

void ThreadLock();
void ThreadUnlock();

// An optional lock for callers sharing data between items: none with exactly one thread.
struct SectionLock;
SectionLock* CreateSectionLock();
void EnterSectionLock(SectionLock* lock);
void LeaveSectionLock(SectionLock* lock);
void DestroySectionLock(SectionLock* lock);
