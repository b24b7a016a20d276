#pragma once

// How long something that failed waits before its next attempt: the base after the
// first failure, doubled after each further failure of the same thing up to the ceiling,
// less up to a fifth at random so that many failed files do not come back together.
class RetryBackoff
{
public:
    explicit RetryBackoff(int baseMs = 1000, int maxMs = 300000);

    // The wait after `failures` failures in a row (1: the first); 0 for none.
    int delayMs(int failures) const;
    // The same without the random part: the upper bound of delayMs.
    int ceilingMs(int failures) const;

    int baseMs() const { return m_baseMs; }
    int maxMs() const { return m_maxMs; }

private:
    int m_baseMs;
    int m_maxMs;
};
