# SPDX-License-Identifier: MIT
"""A linked library as objdump shows it: its functions' instructions and
the bytes of its loaded sections (where the constants are)."""
import re
import subprocess


class Instruction:
    def __init__(self, addr, mnem, ops, comment, text):
        self.addr, self.mnem, self.ops, self.comment, self.text = addr, mnem, ops, comment, text

    def __repr__(self):
        return "%x %s" % (self.addr, self.text)


def split_operands(text):
    ops, depth, cur = [], 0, ""
    for ch in text:
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        if ch == "," and depth == 0:
            ops.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if cur.strip():
        ops.append(cur.strip())
    return ops


class Library:
    def __init__(self, objdump, path, comment_mark):
        self.objdump, self.path = objdump, path
        out = subprocess.run([objdump, "-d", "--no-show-raw-insn", path], check=True,
                             capture_output=True, text=True).stdout
        self.functions, self.addresses = {}, {}
        name = None
        for line in out.splitlines():
            m = re.match(r"^([0-9a-f]+) <(\S+)>:$", line)
            if m:
                name = m.group(2)
                self.functions[name] = []
                self.addresses[name] = int(m.group(1), 16)
                continue
            im = re.match(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$", line)
            if not im or name is None:
                continue
            addr, mnem, rest = int(im.group(1), 16), im.group(2), im.group(3)
            comment = None
            if comment_mark and comment_mark in rest:
                rest, comment = rest.split(comment_mark, 1)
            text = (mnem + " " + rest.strip()).strip()
            self.functions[name].append(Instruction(addr, mnem, split_operands(rest.strip()), comment, text))
        self._memory = None

    def function(self, name):
        return self.functions.get(name)

    def instruction_at(self, addr):
        if not hasattr(self, "_by_addr"):
            self._by_addr = {i.addr: i for body in self.functions.values() for i in body}
        return self._by_addr.get(addr)

    def name_at(self, addr):
        for name, a in self.addresses.items():
            if a == addr:
                return name
        return None

    def memory(self):
        """Address -> byte of every section loaded in memory (debug
        sections, whose addresses start again at 0, left out)."""
        if self._memory is not None:
            return self._memory
        headers = subprocess.run([self.objdump, "-h", self.path], check=True, capture_output=True, text=True).stdout
        loaded, name, self.readonly = set(), None, []
        for line in headers.splitlines():
            m = re.match(r"^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)", line)
            if m:
                name, size, vma = m.group(1), int(m.group(2), 16), int(m.group(3), 16)
            elif name and "ALLOC" in line:
                loaded.add(name)
                if "READONLY" in line:
                    self.readonly.append((vma, vma + size))
        out = subprocess.run([self.objdump, "-s", self.path], check=True, capture_output=True, text=True).stdout
        mem, section = {}, None
        for line in out.splitlines():
            c = re.match(r"^Contents of section (\S+):", line)
            if c:
                section = c.group(1)
                continue
            m = re.match(r"^ ([0-9a-f]+) ((?:[0-9a-f]{2,8} ?){1,4})", line)
            if not m or section not in loaded:
                continue
            addr = int(m.group(1), 16)
            data = bytes.fromhex(m.group(2).replace(" ", ""))
            for i, b in enumerate(data):
                mem[addr + i] = b
        self._memory = mem
        return mem

    def constant_at(self, addr, size):
        """The bytes at addr if they lie in a read-only section (the
        constants the code was linked with, not a table the loader fills),
        else None."""
        self.memory()
        if any(lo <= addr and addr + size <= hi for lo, hi in self.readonly):
            return self.read(addr, size)
        return None

    def read(self, addr, size):
        mem = self.memory()
        try:
            return bytes(mem[addr + i] for i in range(size))
        except KeyError:
            raise ValueError("a load from %x, which holds no constant" % addr)
