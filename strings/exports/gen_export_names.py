#!/usr/bin/env python3
"""Regenerates vqstring_exports.txt: the decorated names under which the
launcher exports VqString, each with the GCC symbol that implements it.

Nothing here is spelt by hand. clang reads strings/VqString.h (the ABI header)
and lists its functions; for each one a small reference is written into a
scratch translation unit, which clang then compiles twice: once for the
Microsoft ABI (i686-pc-windows-msvc) and once for the MinGW ABI that GCC
uses (i686-w64-windows-gnu). The symbol each reference leaves in the object,
read back with llvm-objdump, is the name a compiler of that ABI really calls.

The same declarations give vqstring_guards.cpp, the entry point behind each
export: one function per declaration, named vqg_ plus the GCC symbol, that
calls the member the way a Microsoft caller expects (constructors return
`this`, by-value members take the result slot after `this`) and turns a C++
exception escaping it into a structured exception (guard_support.h).

Usage: gen_export_names.py [--check]   (--check: fail when either file is stale)
"""
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
HEADER = os.path.join(ROOT, "strings", "VqString.h")
LIST = os.path.join(HERE, "vqstring_exports.txt")
GUARDS = os.path.join(HERE, "vqstring_guards.cpp")
MS_TARGET = "i686-pc-windows-msvc"
GNU_TARGET = "i686-w64-windows-gnu"


def llvm_tool(name):
    for cand in (name + "-14", name):
        try:
            subprocess.run([cand, "--version"], capture_output=True, check=True)
            return cand
        except (OSError, subprocess.CalledProcessError):
            pass
    bindir = subprocess.run(["llvm-config-14", "--bindir"], capture_output=True,
                            text=True, check=True).stdout.strip()
    return os.path.join(bindir, name)


CLANG = llvm_tool("clang")
OBJDUMP = llvm_tool("llvm-objdump")
CFLAGS = ["-x", "c++", "-std=c++17", "-ffreestanding", "-fno-exceptions", "-I", ROOT]

FUNCTION_KINDS = ("CXXMethodDecl", "CXXConstructorDecl", "CXXDestructorDecl",
                  "CXXConversionDecl", "FunctionDecl")


def declarations():
    """The functions of the VqString interface, in header order: the public and
    protected members of VqString and the free functions that take or return it."""
    ast = subprocess.run([CLANG, "--target=" + MS_TARGET, *CFLAGS, "-fsyntax-only",
                          "-Xclang", "-ast-dump=json", HEADER],
                         capture_output=True, text=True, check=True).stdout
    tu = json.loads(ast)
    decls = []
    for node in tu.get("inner", []):
        if (node.get("kind") == "CXXRecordDecl" and node.get("name") == "VqString"
                and node.get("completeDefinition")):
            # Public and protected members are the interface; private helpers
            # would stay inside the executable.
            access = "public" if node.get("tagUsed") == "struct" else "private"
            for m in node.get("inner", []):
                if m.get("kind") == "AccessSpecDecl":
                    access = m["access"]
                elif (m.get("kind") in FUNCTION_KINDS and not m.get("isImplicit")
                      and access != "private"):
                    decls.append(dict(m, member=True))
        elif node.get("kind") == "FunctionDecl" and "VqString" in node["type"]["qualType"]:
            decls.append(dict(node, member=False))
    for d in decls:
        if any(c.get("kind") == "CompoundStmt" for c in d.get("inner", [])):
            sys.exit("%s is defined in the header: an inline function has no "
                     "symbol to export" % d["name"])
    return decls


def params(d):
    return [c["type"]["qualType"] for c in d.get("inner", []) if c.get("kind") == "ParmVarDecl"]


def return_type(d):
    return d["type"]["qualType"].split("(", 1)[0].strip()


def reference(i, d):
    """A function that refers to exactly the one declaration d."""
    ps = params(d)
    plist = ", ".join(ps + (["..."] if d.get("variadic") else []))
    head = 'extern "C" void vqref_%d' % i
    if d["kind"] == "CXXConstructorDecl":
        args = ", ".join("%s a%d" % (t, n) for n, t in enumerate(ps))
        call = ", ".join("static_cast<%s>(a%d)" % (t, n) for n, t in enumerate(ps))
        return "%s(void* p%s) { ::new (p) VqString(%s); }" % (
            head, ", " + args if args else "", call)
    if d["kind"] == "CXXDestructorDecl":
        return "%s(VqString* p) { p->~VqString(); }" % head
    if d["member"] and d.get("storageClass") != "static":
        const = " const" if d["type"]["qualType"].rstrip().endswith(" const") else ""
        ptype = "%s (VqString::*)(%s)%s" % (return_type(d), plist, const)
    else:
        ptype = "%s (*)(%s)" % (return_type(d), plist)
    scope = "VqString::" if d["member"] else "::"
    return ("%s(void* out) { auto f = static_cast<%s>(&%s%s); "
            "__builtin_memcpy(out, &f, sizeof f); }" % (head, ptype, scope, d["name"]))


def symbols_by_reference(source, target, count):
    with tempfile.TemporaryDirectory() as tmp:
        obj = os.path.join(tmp, "refs.o")
        subprocess.run([CLANG, "--target=" + target, *CFLAGS, "-O0", "-fno-access-control",
                        "-w", "-c", "-", "-o", obj], input=source, text=True, check=True)
        dump = subprocess.run([OBJDUMP, "-dr", obj], capture_output=True, text=True,
                              check=True).stdout
    found = {}
    current = None
    for line in dump.splitlines():
        m = re.match(r"^[0-9a-f]+ <_?vqref_(\d+)>:", line)
        if m:
            current = int(m.group(1))
            continue
        m = re.search(r"IMAGE_REL_I386_\w+\s+(\S+)", line)
        if m and current is not None:
            found.setdefault(current, set()).add(m.group(1))
    out = []
    for i in range(count):
        syms = found.get(i, set())
        if len(syms) != 1:
            sys.exit("reference %d (%s) yields symbols %s" % (i, target, sorted(syms)))
        out.append(syms.pop())
    return out


def how_reached(d):
    # The two kinds whose GCC calling convention differs from Microsoft's.
    if d["kind"] == "CXXConstructorDecl":
        return "ctor"      # Microsoft returns `this` in EAX
    if (d["member"] and d.get("storageClass") != "static"
            and return_type(d) == "VqString"):
        return "retval"    # Microsoft: `this` in ECX, result pointer on the stack
    return "direct"


# Variadic members reach the implementation through the argument-list form.
VARIADIC_FORWARD = {
    "Format": "self->FormatV(a0, args)",
    "FormatMessageA": "vqstring_detail::FormatMessageV(*self, a0, &args)",
}


def guard(d, gnu):
    """The C++ source of the guarded entry point for declaration d."""
    sym = gnu[1:] if gnu.startswith("_") else gnu
    name = "vqg_" + sym
    ps = params(d)
    args = ", ".join("a%d" % n for n in range(len(ps)))
    decl_params = ["%s a%d" % (t, n) for n, t in enumerate(ps)]
    kind = how_reached(d)
    ret = return_type(d)
    member = d["member"] and d.get("storageClass") != "static"
    const = d["type"]["qualType"].rstrip().endswith(" const")
    self_type = "const VqString*" if const else "VqString*"
    pre = []    # statements before the try block
    post = []   # statements after it (before the failure is raised)
    if d["kind"] == "CXXConstructorDecl":
        head = "VQG_THISCALL VqString* %s(%s)" % (name, ", ".join(["VqString* self"] + decl_params))
        body = "return ::new (static_cast<void*>(self)) VqString(%s);" % args
    elif d["kind"] == "CXXDestructorDecl":
        head = "VQG_THISCALL void %s(VqString* self)" % name
        body = "self->~VqString();\n        return;"
    elif kind == "retval":
        head = "VQG_THISCALL VqString* %s(%s)" % (
            name, ", ".join([self_type + " self", "VqString* result"] + decl_params))
        body = "return ::new (static_cast<void*>(result)) VqString(self->%s(%s));" % (d["name"], args)
    elif d.get("variadic"):
        if d["name"] not in VARIADIC_FORWARD or not member or len(ps) != 1:
            sys.exit("no argument-list form known for the variadic %s" % d["name"])
        head = "VQG_CDECL void %s(%s, ...)" % (name, ", ".join([self_type + " self"] + decl_params))
        pre = ["va_list args;", "va_start(args, a0);"]
        body = "%s;\n        va_end(args);\n        return;" % VARIADIC_FORWARD[d["name"]]
        post = ["va_end(args);"]
    else:
        if member:
            head = "VQG_THISCALL %s %s(%s)" % (ret, name, ", ".join([self_type + " self"] + decl_params))
            call = "self->%s(%s)" % (d["name"], args)
        else:
            head = "VQG_CDECL %s %s(%s)" % (ret, name, ", ".join(decl_params) or "void")
            scope = "VqString::" if d["member"] else "::"
            call = "%s%s(%s)" % (scope, d["name"], args)
        body = ("%s;\n        return;" % call) if ret == "void" else "return %s;" % call
    lines = ["// %s" % d.get("_signature", d["name"]), head + " {", "    unsigned long code;"]
    lines += ["    " + x for x in pre]
    lines += ["    try {", "        " + body, "    } catch (...) {",
              "        code = vqstring_guard::CurrentFailureCode();", "    }"]
    lines += ["    " + x for x in post]
    lines += ["    vqstring_guard::RaiseFailure(code);", "}"]
    return "\n".join(lines)


def generate_guards(decls, gnu):
    head = [
        "// Generated by gen_export_names.py from strings/VqString.h; do not edit.",
        "//",
        "// The entry point behind each export: calls the member as a Microsoft caller",
        "// expects it and turns a C++ exception that escapes it into a structured",
        "// exception (strings/exports/guard_support.h). Each is named vqg_ plus the",
        "// GCC symbol it stands for; the export definitions follow that rule.",
        '#include "strings/exports/guard_support.h"',
        "",
    ]
    for d in decls:
        rest = d["type"]["qualType"][len(return_type(d)):].replace(" __attribute__((thiscall))", "")
        d["_signature"] = "%s%s%s" % ("VqString::" if d["member"] else "", d["name"], rest.strip())
    return "\n".join(head + ["\n\n".join(guard(d, g) for d, g in zip(decls, gnu))]) + "\n"


def generate():
    decls = declarations()
    source = "\n".join(
        ['#include "strings/VqString.h"',
         "inline void* operator new(decltype(sizeof 0), void* p) noexcept { return p; }"]
        + [reference(i, d) for i, d in enumerate(decls)]) + "\n"
    ms = symbols_by_reference(source, MS_TARGET, len(decls))
    gnu = symbols_by_reference(source, GNU_TARGET, len(decls))
    if len(set(ms)) != len(ms):
        sys.exit("two declarations share a decorated name")
    lines = ["# Generated by gen_export_names.py from strings/VqString.h; do not edit.",
             "# Microsoft-decorated name | GCC (MinGW) symbol | how the entry point calls it",
             "# (direct: same convention; ctor: returns `this`; retval: result slot after `this`)"]
    for d, m, g in zip(decls, ms, gnu):
        # Drop the i386 C-symbol underscore: module-definition files name
        # symbols without it.
        lines.append("%s %s %s" % (m, g[1:] if g.startswith("_") else g, how_reached(d)))
    return "\n".join(lines) + "\n", generate_guards(decls, gnu)


def main():
    text, guards = generate()
    if "--check" in sys.argv[1:]:
        for path, want in ((LIST, text), (GUARDS, guards)):
            with open(path) as f:
                if f.read() != want:
                    sys.exit("%s is stale: run strings/exports/gen_export_names.py"
                             % os.path.basename(path))
        print("vqstring_exports.txt and vqstring_guards.cpp match strings/VqString.h")
        return
    for path, content in ((LIST, text), (GUARDS, guards)):
        with open(path, "w") as f:
            f.write(content)
    print("wrote %s (%d names) and %s" % (LIST, text.count("\n") - 3, GUARDS))


if __name__ == "__main__":
    main()
