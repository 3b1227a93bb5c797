#pragma once

#include <QtGlobal>

// What a browser may download and run, as the MSHTML download-control flags
// that templates and settings were written against.
enum TDownloadControlOption : int {
    DLCTL_DLIMAGES,
    DLCTL_VIDEOS,
    DLCTL_BGSOUNDS,
    DLCTL_NO_SCRIPTS,
    DLCTL_NO_JAVA,
    DLCTL_NO_RUNACTIVEXCTLS,
    DLCTL_NO_DLACTIVEXCTLS,
    DLCTL_DOWNLOADONLY,
    DLCTL_NO_FRAMEDOWNLOAD,
    DLCTL_RESYNCHRONIZE,
    DLCTL_PRAGMA_NO_CACHE,
    DLCTL_NO_BEHAVIORS,
    DLCTL_NO_METACHARSET,
    DLCTL_URL_ENCODING_DISABLE_UTF8,
    DLCTL_URL_ENCODING_ENABLE_UTF8,
    DLCTL_OFFLINEIFNOTCONNECTED,
    DLCTL_SILENT,
};

// A set of options: bit n stands for the member of ordinal n.
class TDownloadControlOptions
{
public:
    constexpr TDownloadControlOptions() = default;
    constexpr TDownloadControlOptions(std::initializer_list<TDownloadControlOption> members)
    {
        for (auto m : members)
            m_bits |= bit(m);
    }
    static constexpr TDownloadControlOptions fromBits(quint32 bits)
    {
        TDownloadControlOptions s;
        s.m_bits = bits & 0x1FFFF;
        return s;
    }

    constexpr bool contains(TDownloadControlOption m) const { return m_bits & bit(m); }
    constexpr TDownloadControlOptions operator+(TDownloadControlOptions o) const { return fromBits(m_bits | o.m_bits); }
    constexpr TDownloadControlOptions operator-(TDownloadControlOptions o) const { return fromBits(m_bits & ~o.m_bits); }
    constexpr bool operator==(const TDownloadControlOptions &) const = default;
    constexpr bool isEmpty() const { return m_bits == 0; }
    constexpr quint32 bits() const { return m_bits; }

private:
    static constexpr quint32 bit(TDownloadControlOption m) { return 1u << int(m); }
    quint32 m_bits = 0;
};

namespace DownloadOptions {

// The MSHTML flag of one member.
quint32 flagValue(TDownloadControlOption option);

// The flag value the browser answers: the OR of the members' flags, 0 when empty.
qint32 UpdateDownloadOptionValue(TDownloadControlOptions options);

// The sets the browser class offers for switching pictures.
TDownloadControlOptions TurnPixOff(TDownloadControlOptions options);
TDownloadControlOptions TurnPixOn(TDownloadControlOptions options);

// The sets the toolbar's image switch uses (silent mode is kept when turning on).
TDownloadControlOptions imagesOff(TDownloadControlOptions options);
TDownloadControlOptions imagesOn(TDownloadControlOptions options);

// Start options of the four browsers.
TDownloadControlOptions visibleBrowserStart();
TDownloadControlOptions assistBrowserStart();
TDownloadControlOptions backgroundBrowserStart();

// The kinds of request the engine asks about.
enum class RequestKind { MainFrame, SubFrame, Image, Media, Script, Object, Other };

// How a flag value acts on the engine.
struct RequestPolicy
{
    bool images = true;
    bool media = true;
    bool subFrames = true;
    bool objects = true;
    bool scriptsEnabled = true;
    bool pluginsEnabled = true;
    bool noCache = false;
    bool silent = false;

    bool blocks(RequestKind kind) const;
};

RequestPolicy policyFor(qint32 downloadOptionValue);

} // namespace DownloadOptions
