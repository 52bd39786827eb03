#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kx::test {

// While it lives, the calling thread obeys file permissions even when it runs as root: the
// capabilities that pass over them (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER) leave its
// effective set, and come back when it ends. Tests use it so that a read-only directory or a
// folder of mode 000 refuses the program as it refuses a user, whoever runs the tests.
class WithoutAccessOverride
{
public:
    WithoutAccessOverride()
    {
        m_saved = read(m_ok);
        if (!m_ok)
            return;
        __user_cap_data_struct lowered[2] = { m_saved[0], m_saved[1] };
        for (const int cap : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER })
            lowered[cap / 32].effective &= ~(1u << (cap % 32));
        m_ok = write(lowered);
    }
    ~WithoutAccessOverride()
    {
        if (m_ok)
            write(m_saved.data);
    }
    WithoutAccessOverride(const WithoutAccessOverride&) = delete;
    WithoutAccessOverride& operator=(const WithoutAccessOverride&) = delete;

    // False when the capabilities could not be lowered (the permissions may then be passed over).
    [[nodiscard]] bool active() const { return m_ok; }

private:
    struct Caps
    {
        __user_cap_data_struct data[2] {};
        __user_cap_data_struct& operator[](int i) { return data[i]; }
    };
    static Caps read(bool& ok)
    {
        Caps caps;
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        ok = ::syscall(SYS_capget, &header, caps.data) == 0;
        return caps;
    }
    static bool write(__user_cap_data_struct* data)
    {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    Caps m_saved;
    bool m_ok = false;
};

} // namespace kx::test
