#ifndef FILESIZELIMIT_H
#define FILESIZELIMIT_H

#include <csignal>
#include <sys/resource.h>

namespace fake {

// A full disk for the files this process writes while it lives: a write
// past `bytes` fails (EFBIG) instead of raising SIGXFSZ. The previous limit
// and signal action come back at the end. Limit 0 leaves everything as it is.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        if (bytes == 0 || getrlimit(RLIMIT_FSIZE, &m_previous) != 0)
            return;
        rlimit limited = m_previous;
        limited.rlim_cur = bytes;
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        m_active = sigaction(SIGXFSZ, &ignore, &m_previousAction) == 0 && setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        if (!m_active)
            return;
        setrlimit(RLIMIT_FSIZE, &m_previous);
        sigaction(SIGXFSZ, &m_previousAction, nullptr);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool active() const { return m_active; }

private:
    rlimit m_previous = {};
    struct sigaction m_previousAction = {};
    bool m_active = false;
};

} // namespace fake

#endif // FILESIZELIMIT_H
