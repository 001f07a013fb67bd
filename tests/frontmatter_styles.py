"""Frontmatter as people write it, for property tests: lines of keys, list
items, comments and blanks at the indentations a block would have, now and
then at one it would not, with keys and scalars in every style and the
shapes only the full YAML reader may judge."""

from hypothesis import strategies as st

KEYS = ["a", "b", "title", "ms.date", "Module Name", "1", "true", "null", "x-y", "\"q k\"", "'s'", "r\u00e9sum\u00e9",
        "\u6771\u4eac", "k #c", "a:b", "-k", "...", "? k"]
SCALARS = ["", "x", "x y", "3", "-3", "0x1F", "1e3", ".nan", "-.inf", "~", "True", "2024-01-05", "a:b", "a: b", "a #b",
           "'it''s'", "'a''", "\"\\u00e9\\t\\\"\"", "\"\\q\"", "\"x\" # c", "\"x\"#c", "[a, 'b', \"c, d\"]", "[a, [b]]",
           "{k: v, \"k2\": 'v2'}", "{k: 1, k: 2}", "caf\u00e9", "\u00a0x", "&a x", "*a", "!t x", "|", "- a", "%x", "`x",
           "(x)", "<<", "\\x", "[a", "{a}", "...", "\u2028", "\u0085"]


@st.composite
def frontmatter_texts(draw):
    """Lines of keys, list items, comments and blanks at indentations a
    block would have, now and then at one it would not."""
    lines = []
    indent = 0
    for _ in range(draw(st.integers(1, 10))):
        margin = " " * indent
        shape = draw(st.integers(0, 7))
        opens_block = False
        if shape == 0:
            lines.append(" " * draw(st.integers(0, 4)) + "# note")
        elif shape == 1:
            lines.append("")
        elif shape in (2, 3):
            lines.append(margin + "- " + draw(st.sampled_from(SCALARS)))
        elif shape == 4:
            lines.append(margin + draw(st.sampled_from(KEYS)) + ":")
            opens_block = True
        else:
            lines.append(margin + draw(st.sampled_from(KEYS)) + ": " + draw(st.sampled_from(SCALARS)))
        step = draw(st.integers(0, 9))
        if opens_block and step < 7:
            indent += 2
        elif step == 7:
            indent = 0
        elif step == 8:
            indent = draw(st.integers(0, 6))
    ending = draw(st.sampled_from(["\n", "\r\n"]))
    return ending.join(lines) + ending
