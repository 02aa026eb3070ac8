// Placing members.
#include "kit/tar/disk/member_place.h"
#include "kit/common/printable.h"

namespace kit::tar {

// Decides whether a member name, or a link target when linkOf is given, may be used. Any ".." part
// refuses it and leaves out untouched; otherwise out gets the name, without its leading slash
// unless keepAbsolute.
Placing placeMember(const SplitName& name, bool keepAbsolute, Report& report, SplitName& out,
                    const std::string& linkOf) {
    for (const std::string& part : name.parts) {
        if (part != "..") continue;
        if (linkOf.empty())
            report.skipped(printable(joinName(name)), "refused: \"..\" in the name would climb out of the destination");
        else
            report.skipped(linkOf, "refused: its link target " + printable(joinName(name)) + " climbs out with \"..\"");
        return Placing::Refused;
    }
    out = name;
    if (name.absolute && !keepAbsolute) {
        report.noteOnce("leading-slash", "removing the leading \"/\" from member names (-P keeps them)");
        out.absolute = false;
    }
    // Names such as "/" and "." split into no parts and so give Nothing.
    return out.parts.empty() ? Placing::Nothing : Placing::Ok;
}

}  // namespace kit::tar
