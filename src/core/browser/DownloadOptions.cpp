/*
 * Turns sets of download control options into a 32-bit flag value and that value into a policy for
 * page requests. The start functions give the initial sets and the image switches derive new sets
 * from old ones. UpdateDownloadOptionValue packs a set into bits, policyFor reads them back, and
 * RequestPolicy::blocks answers for a single request. Nothing here keeps state between calls.
 */
#include "core/browser/DownloadOptions.h"

#include <array>

namespace DownloadOptions {

// Indexed by the ordinal of TDownloadControlOption, so the order here must follow the enum; the
// last two entries break the run of doubling values.
static constexpr std::array<quint32, 17> kFlags{
    0x00000010, 0x00000020, 0x00000040, 0x00000080, 0x00000100, 0x00000200, 0x00000400, 0x00000800, 0x00001000,
    0x00002000, 0x00004000, 0x00008000, 0x00010000, 0x00020000, 0x00040000, 0x80000000, 0x40000000};

quint32 flagValue(TDownloadControlOption option)
{
    return kFlags[size_t(option)];
}

// Ordinals 0 and 2 give 0x10 | 0x40 = 0x50. With ordinal 15 the top bit is set and the signed
// result is negative, which is why policyFor casts back to unsigned before testing bits.
qint32 UpdateDownloadOptionValue(TDownloadControlOptions options)
{
    quint32 value = 0;
    for (int ordinal = 0; ordinal < int(kFlags.size()); ++ordinal)
        if (options.contains(TDownloadControlOption(ordinal)))
            value |= kFlags[size_t(ordinal)];
    return qint32(value);
}

static const TDownloadControlOptions kDownloads{DLCTL_DLIMAGES, DLCTL_VIDEOS, DLCTL_BGSOUNDS};

// Takes DLCTL_NO_SCRIPTS out, so scripts keep running without pictures; imagesOff puts it in
// instead.
TDownloadControlOptions TurnPixOff(TDownloadControlOptions options)
{
    return options - kDownloads - TDownloadControlOptions{DLCTL_NO_SCRIPTS} +
           TDownloadControlOptions{DLCTL_NO_JAVA, DLCTL_NO_RUNACTIVEXCTLS, DLCTL_NO_DLACTIVEXCTLS, DLCTL_SILENT};
}

TDownloadControlOptions TurnPixOn(TDownloadControlOptions options)
{
    return options + kDownloads -
           TDownloadControlOptions{DLCTL_NO_SCRIPTS, DLCTL_NO_JAVA, DLCTL_NO_RUNACTIVEXCTLS, DLCTL_NO_DLACTIVEXCTLS,
                                   DLCTL_SILENT};
}

TDownloadControlOptions imagesOff(TDownloadControlOptions options)
{
    return options - kDownloads +
           TDownloadControlOptions{DLCTL_NO_DLACTIVEXCTLS, DLCTL_NO_RUNACTIVEXCTLS, DLCTL_SILENT, DLCTL_NO_JAVA,
                                   DLCTL_NO_SCRIPTS};
}

// Leaves DLCTL_SILENT as it finds it, unlike TurnPixOn, so a set that went through imagesOff stays
// silent.
TDownloadControlOptions imagesOn(TDownloadControlOptions options)
{
    return options + kDownloads -
           TDownloadControlOptions{DLCTL_NO_DLACTIVEXCTLS, DLCTL_NO_RUNACTIVEXCTLS, DLCTL_NO_JAVA, DLCTL_NO_SCRIPTS};
}

TDownloadControlOptions visibleBrowserStart()
{
    return {DLCTL_DLIMAGES, DLCTL_VIDEOS, DLCTL_BGSOUNDS, DLCTL_PRAGMA_NO_CACHE};
}

TDownloadControlOptions assistBrowserStart()
{
    return {DLCTL_NO_SCRIPTS,       DLCTL_NO_JAVA,         DLCTL_NO_RUNACTIVEXCTLS,
            DLCTL_NO_DLACTIVEXCTLS, DLCTL_PRAGMA_NO_CACHE, DLCTL_SILENT};
}

// With no image or media flag in the set, policyFor blocks both, while scripts and subframes stay
// allowed.
TDownloadControlOptions backgroundBrowserStart()
{
    // The embedded browsers' own settings: no ActiveX, downloads in silent mode.
    return {DLCTL_NO_RUNACTIVEXCTLS, DLCTL_NO_DLACTIVEXCTLS, DLCTL_SILENT};
}

// The page itself and unclassified requests pass whatever the policy says.
bool RequestPolicy::blocks(RequestKind kind) const
{
    switch (kind) {
    case RequestKind::MainFrame:
    case RequestKind::Other:
        return false;
    case RequestKind::SubFrame:
        return !subFrames;
    case RequestKind::Image:
        return !images;
    case RequestKind::Media:
        return !media;
    case RequestKind::Script:
        return !scriptsEnabled;
    case RequestKind::Object:
        return !objects;
    }
    return false;
}

// Image and media flags permit, while the DLCTL_NO_ flags forbid. A value of 0 therefore blocks
// images and media but allows scripts, objects and subframes.
RequestPolicy policyFor(qint32 downloadOptionValue)
{
    const auto has = [&](TDownloadControlOption o) { return (quint32(downloadOptionValue) & flagValue(o)) != 0; };
    RequestPolicy p;
    p.images = has(DLCTL_DLIMAGES);
    // The engine does not tell videos from background sounds: either flag lets media through.
    p.media = has(DLCTL_VIDEOS) || has(DLCTL_BGSOUNDS);
    p.scriptsEnabled = !has(DLCTL_NO_SCRIPTS);
    // Any one of the three flags turns off objects and plugins together.
    p.objects = !(has(DLCTL_NO_JAVA) || has(DLCTL_NO_RUNACTIVEXCTLS) || has(DLCTL_NO_DLACTIVEXCTLS));
    p.pluginsEnabled = p.objects;
    p.subFrames = !has(DLCTL_NO_FRAMEDOWNLOAD);
    p.noCache = has(DLCTL_PRAGMA_NO_CACHE);
    p.silent = has(DLCTL_SILENT);
    return p;
}

} // namespace DownloadOptions
