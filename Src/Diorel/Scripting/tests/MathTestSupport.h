#pragma once
// A script engine with the common and maths bindings at a chosen level, and
// script helpers that print maths values rounded to four decimals.
#include "Src/Diorel/Scripting/CommonBinder.h"
#include "Src/Diorel/Scripting/Math/MathBinder.h"
#include "Src/Diorel/Scripting/tests/ScriptTestSupport.h"

#include <vector>

#include <gtest/gtest.h>

namespace BV::ScriptTests {

class MathFixture : public ScriptFixture {
public:
    explicit MathFixture(int level = Diorel::Infrastructure::VisibilityLevel::INTERNAL) {
        binder->setLevel(level);
        Diorel::Scripting::CommonBinder::bindScript(*binder);
        CommonBinder::MathBinder::bindScript(*binder);
        eval(
            "function r4(n) { if (n !== n) return 'NaN'; if (n === Infinity) return 'inf';"
            " if (n === -Infinity) return '-inf'; var v = Math.round(n * 10000) / 10000; return String(v === 0 ? 0 : v); }"
            "function fmt(v) { var c = [v.x, v.y]; if (v.z !== undefined) c.push(v.z); if (v.w !== undefined) c.push(v.w);"
            " var out = []; for (var i = 0; i < c.length; ++i) out.push(r4(c[i])); return '(' + out.join(', ') + ')'; }"
            "function fmtM(m) { var out = ''; var cols = [m.column0, m.column1, m.column2, m.column3];"
            " for (var i = 0; i < cols.length; ++i) if (cols[i] !== undefined) out += fmt(cols[i]); return out; }");
    }
};

// One row of a script table: an expression and the text it must give.
struct Case {
    const char* expression;
    const char* expected;
};

inline void runTable(MathFixture& f, const std::vector<Case>& cases) {
    for (const Case& c : cases)
        EXPECT_EQ(f.eval(c.expression), c.expected) << c.expression;
}

}  // namespace BV::ScriptTests
