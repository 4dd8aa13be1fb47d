// velka cat: one member's bytes on standard output.
#include "archive/VelkoArkivo.h"
#include "platform/Errors.h"
#include "velka/Cli.h"
#include "velka/Commands.h"

namespace velka {

int RunCat(const Args& args) {
    std::vector<std::string> operands;
    std::string v;
    ArgReader r(args);
    while (!r.Done()) {
        if (r.Operand(v))
            operands.push_back(v);
        else if (!r.Done())
            r.Unknown();
    }
    if (operands.size() != 2) throw UsageError("expected ARCHIVE and MEMBER");
    const std::string& archive = operands[0];
    const std::string& member = operands[1];

    TVelkoArkivo a;
    OpenLoaded(a, archive);
    // Every equal name would replace the one before: the last one is the result.
    const int32_t index = LastNamed(a, member);
    if (index < 0) throw Exception("no member \"" + member + "\" in " + archive);
    TStdoutStream out;
    try {
        a.WriteMemberTo(index, out);
        out.Flush();
    } catch (const Exception& e) {
        throw Exception(member + ": " + e.what());
    }
    return 0;
}

}  // namespace velka
