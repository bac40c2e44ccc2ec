#!/usr/bin/env python3
"""Checks that every call that shows a message by a literal number passes as many arguments as
the message's built-in text has conversions. Run by ctest; exits 1 and lists the calls that do not.

  check_message_args.py [SOURCE_ROOT]
"""
import glob
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
os.chdir(root)
tab={1: '', 2: r'WARNING: Cannot open message catalog:\n\t%s\nContinuing with fallback messages.\n', 3: r'ERROR: cannot find message #%d.  Using fallback message.\n', 2901: ''}
for l in open('src/nls/msg_table.inc'):
    m=re.match(r'^KV_MSG\(\w+, (\d+), "\w+", "(.*)"\)$',l.rstrip())
    if m: tab[int(m.group(1))]=m.group(2)
conv=re.compile(r'%[-+ #0]*(\*|\d+)?(\.(\*|\d+))?(hh|h|ll|l|L|z|j|t)?([diouxXeEfFgGaAcsp%])')
def nconv(t):
    return [c.group(5) for c in conv.finditer(t) if c.group(5)!='%']
files=[f for f in glob.glob('src/**/*.cpp',recursive=True)+glob.glob('src/**/*.h',recursive=True)]
call=re.compile(r'nls_(report|message|printf|fprintf)\s*\(')
bad = 0
for f in sorted(files):
    s=open(f).read()
    for m in call.finditer(s):
        # extract balanced args
        i=m.end(); depth=1; j=i
        while j<len(s) and depth:
            if s[j]=='(': depth+=1
            elif s[j]==')': depth-=1
            elif s[j]=='"':
                j+=1
                while s[j]!='"':
                    if s[j]=='\\': j+=1
                    j+=1
            j+=1
        argstr=s[i:j-1]
        # split top-level commas
        args=[];d=0;cur='';q=False;k=0
        while k<len(argstr):
            ch=argstr[k]
            if q:
                cur+=ch
                if ch=='\\': cur+=argstr[k+1]; k+=1
                elif ch=='"': q=False
            elif ch=='"': q=True; cur+=ch
            elif ch in '([{' : d+=1; cur+=ch
            elif ch in ')]}': d-=1; cur+=ch
            elif ch==',' and d==0: args.append(cur.strip()); cur=''
            else: cur+=ch
            k+=1
        if cur.strip(): args.append(cur.strip())
        kind=m.group(1)
        if kind=='fprintf': args=args[1:]
        if not args or not re.fullmatch(r'\d+',args[0]): continue
        n=int(args[0])
        extra = args[4:] if kind=='report' else args[1:]
        want=nconv(tab.get(n,''))
        if len(extra)!=len(want):
            line=s[:m.start()].count('\n')+1
            bad += 1
            print(f'{f}:{line}: msg {n} passes {len(extra)} args, text has {want}: {tab.get(n,"")[:70]!r}')

sys.exit(1 if bad else 0)
