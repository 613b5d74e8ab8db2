#!/usr/bin/python3
"""Bundles a CommonJS package for the browser: every module under LIB (tests left out) in one
script, each in a function of its own, with the require() the modules use among themselves.
The script defines window.NAME as what ENTRY exports and NAME_require for the page's glue.

    bundle_commonjs.py LIB ENTRY NAME OUT

Debian packages the terminal component as CommonJS modules (no browser bundle); this puts
them in the one file the page loads. Deterministic: modules in sorted order."""
import json
import os
import sys


def main():
    lib, entry, name, out = sys.argv[1:5]
    modules = {}
    for root, dirs, files in os.walk(lib):
        dirs.sort()
        for file in sorted(files):
            if file.endswith(".js") and not file.endswith(".test.js"):
                path = os.path.join(root, file)
                key = os.path.relpath(path, lib)[:-3].replace(os.sep, "/")
                with open(path, encoding="utf-8") as f:
                    source = f.read()
                # The source maps are not shipped.
                source = "\n".join(l for l in source.split("\n")
                                   if not l.startswith("//# sourceMappingURL="))
                modules[key] = source
    if entry not in modules:
        sys.exit("bundle_commonjs.py: no module %s under %s" % (entry, lib))
    parts = ["// Bundled from %s for the browser.\n(function () {\n'use strict';\n" % os.path.basename(os.path.dirname(lib.rstrip('/'))),
             "var defs = {}, cache = {};\n"]
    for key in sorted(modules):
        parts.append("defs[%s] = function (require, module, exports) {\n%s\n};\n" %
                     (json.dumps(key), modules[key]))
    parts.append("""
function resolve(from, path) {
    var parts = from.split('/');
    parts.pop();
    path.split('/').forEach(function (p) {
        if (p === '..') parts.pop(); else if (p !== '.') parts.push(p);
    });
    var key = parts.join('/');
    if (key.slice(-3) === '.js') key = key.slice(0, -3);
    if (defs[key]) return key;
    if (defs[key + '/index']) return key + '/index';
    throw new Error('bundle: no module ' + path + ' from ' + from);
}
function load(key) {
    if (cache[key]) return cache[key].exports;
    var module = {exports: {}};
    cache[key] = module;
    defs[key](function (path) { return load(resolve(key, path)); }, module, module.exports);
    return module.exports;
}
""")
    parts.append("window[%s] = load(%s);\n" % (json.dumps(name), json.dumps(entry)))
    parts.append("window[%s] = function (key) { return load(key); };\n" %
                 json.dumps(name + "_require"))
    parts.append("})();\n")
    tmp = out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("".join(parts))
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
