#!/usr/bin/env python3
"""Independent model of the session assignment, written straight from the rules (no shared code with
the C++ engine, scores always recomputed whole). It produced the golden assignments of
assignment_test.cpp; rerun it to check them after a change of the rules:

    python3 tests/core/planning_engine/reference_model.py

Python's math.log/exp/pow are the C library's, so on the same machine the results are bit-identical.
"""
import datetime
import math
import struct

M64 = (1 << 64) - 1
M32 = (1 << 32) - 1


def rotl64(x, b):
    return ((x << b) | (x >> (64 - b))) & M64


def siphash13(data):
    v0, v1, v2, v3 = 0x736f6d6570736575, 0x646f72616e646f6d, 0x6c7967656e657261, 0x7465646279746573

    def rnd():
        nonlocal v0, v1, v2, v3
        v0 = (v0 + v1) & M64; v1 = rotl64(v1, 13); v1 ^= v0; v0 = rotl64(v0, 32)
        v2 = (v2 + v3) & M64; v3 = rotl64(v3, 16); v3 ^= v2
        v0 = (v0 + v3) & M64; v3 = rotl64(v3, 21); v3 ^= v0
        v2 = (v2 + v1) & M64; v1 = rotl64(v1, 17); v1 ^= v2; v2 = rotl64(v2, 32)

    n = len(data)
    full = n - n % 8
    for i in range(0, full, 8):
        m = struct.unpack('<Q', data[i:i + 8])[0]
        v3 ^= m; rnd(); v0 ^= m
    tail = data[full:] + b'\0' * (7 - n % 8)
    m = struct.unpack('<Q', tail + bytes([n & 0xFF]))[0]
    v3 ^= m; rnd(); v0 ^= m
    v2 ^= 0xFF
    rnd(); rnd(); rnd()
    return v0 ^ v1 ^ v2 ^ v3


def rotl32(x, b):
    return ((x << b) | (x >> (32 - b))) & M32


class Rng:
    def __init__(self, seed):
        s = seed
        key = b''
        for _ in range(8):
            s = (s * 0x5851F42D4C957F2D + 0xA17654E46FBE17F3) & M64
            x = ((s ^ (s >> 18)) >> 27) & M32
            r = s >> 59
            out = ((x >> r) | (x << ((32 - r) % 32))) & M32
            key += struct.pack('<I', out)
        self.key = list(struct.unpack('<8I', key))
        self.counter = 0
        self.words = []

    def block(self):
        c = [0x61707865, 0x3320646e, 0x79622d32, 0x6b206574]
        st = c + self.key + [self.counter & M32, self.counter >> 32, 0, 0]
        x = list(st)

        def q(a, b, cc, d):
            x[a] = (x[a] + x[b]) & M32; x[d] = rotl32(x[d] ^ x[a], 16)
            x[cc] = (x[cc] + x[d]) & M32; x[b] = rotl32(x[b] ^ x[cc], 12)
            x[a] = (x[a] + x[b]) & M32; x[d] = rotl32(x[d] ^ x[a], 8)
            x[cc] = (x[cc] + x[d]) & M32; x[b] = rotl32(x[b] ^ x[cc], 7)
        for _ in range(6):
            q(0, 4, 8, 12); q(1, 5, 9, 13); q(2, 6, 10, 14); q(3, 7, 11, 15)
            q(0, 5, 10, 15); q(1, 6, 11, 12); q(2, 7, 8, 13); q(3, 4, 9, 14)
        self.counter += 1
        self.words += [(x[i] + st[i]) & M32 for i in range(16)]

    def u64(self):
        if len(self.words) < 2:
            self.block()
        lo, hi = self.words[0], self.words[1]
        del self.words[:2]
        return lo | (hi << 32)

    def uniform(self, n):
        lz = 64 - n.bit_length()
        z = ((n << lz) & M64) - 1
        while True:
            m = self.u64() * n
            if (m & M64) <= z:
                return m >> 64

    def unit(self):
        return float((self.u64() >> 12) + 1) * 2.0 ** -52

    def shuffle(self, v):
        for i in range(len(v) - 1, 0, -1):
            j = self.uniform(i + 1)
            v[i], v[j] = v[j], v[i]


def parse_date(t):
    parts = t.split('_')
    if len(parts) != 3:
        return None
    try:
        d, m, y = int(parts[0]), int(parts[1]), int(parts[2])
        if len(parts[2].lstrip('+-')) == 2:
            y += 2000
        return datetime.date(y, m, d)
    except ValueError:
        return None


class Params:
    def __init__(self, k=None, weights=None, spacing=None, avail=None, s0=None, mult=None, smax=None):
        self.k, self.weights, self.spacing, self.avail = k, weights, spacing, avail
        self.s0 = 3.0 if s0 is None else s0
        self.mult = 1.8 if mult is None else mult
        self.smax = 90.0 if smax is None else smax

    def tps(self):
        return self.k if self.k else 3

    def weight(self, t):
        if self.weights is None or t not in self.weights:
            return 1.0
        w = self.weights[t]
        return w if math.isfinite(w) and w > 0 else 1.0

    def avail_from(self, t):
        if self.avail is None or t not in self.avail:
            return None
        return parse_date(self.avail[t])

    def stab(self, n):
        p = math.pow(self.mult, n - 1) * self.s0
        if math.isnan(p):
            return self.smax
        return min(p, self.smax)


def seed_of(class_id, index, templates, p):
    s = class_id.encode() + b'\xff' + struct.pack('<Q', index) + struct.pack('<Q', p.tps())
    for t in sorted(templates, key=lambda x: x.encode()):
        s += t.encode() + b'\xff' + ('%.4f' % p.weight(t)).encode() + b'\xff'
        if p.spacing is not None and t in p.spacing:
            s += struct.pack('<Q', 1) + struct.pack('<I', p.spacing[t])
        else:
            s += b'\0' * 8
        if p.avail is not None and t in p.avail:
            s += struct.pack('<Q', 1) + p.avail[t].encode() + b'\xff'
        else:
            s += b'\0' * 8
    return siphash13(s)


def available(p, t, d):
    f = p.avail_from(t)
    return f is None or f <= d


def themes_ok(ids, themes, active):
    if not active or len(ids) < 2:
        return True
    if any(t not in themes for t in ids):
        return True
    ts = [themes[t] for t in ids]
    return len(set(ts)) == len(ts)


def build_bag(templates, p, rng):
    wmin = math.inf
    for t in templates:
        wmin = min(wmin, p.weight(t))
    if not math.isfinite(wmin) or not wmin > 0:
        wmin = 1.0
    bag = []
    for t in templates:
        x = p.weight(t) / wmin
        r = math.floor(x)
        if x - r >= 0.5:
            r += 1
        bag += [t] * int(min(max(r, 1), 8))
    rng.shuffle(bag)
    return bag


def order(bag, p, rng):
    keys = [-math.log(rng.unit()) / p.weight(t) for t in bag]
    return sorted(range(len(bag)), key=lambda i: keys[i])  # stable


def pick(bag, k, themes, active, prev, p, d, rng):
    if len(bag) < k:
        return []
    for _ in range(100):
        chosen, pos = [], []
        for i in order(bag, p, rng):
            if len(chosen) >= k:
                break
            t = bag[i]
            if not available(p, t, d) or t in chosen or not themes_ok(chosen + [t], themes, active):
                continue
            if prev and t in prev:
                continue
            chosen.append(t); pos.append(i)
        if len(chosen) == k:
            for i in sorted(pos, reverse=True):
                del bag[i]
            return chosen
    chosen, pos = [], []
    for i in order(bag, p, rng):
        if len(chosen) >= k:
            break
        t = bag[i]
        if not available(p, t, d) or t in chosen:
            continue
        chosen.append(t); pos.append(i)
    for i in sorted(pos, reverse=True):
        del bag[i]
    return chosen


def retention_score(sessions, dates, history, p):
    if not sessions:
        return 0.0
    start, end = dates[0], dates[-1]
    ex = {}
    for t, d in history.items():
        ex.setdefault(t, set()).add(d)
    for s, d in zip(sessions, dates):
        for t in s:
            ex.setdefault(t, set()).add(d)
    total = 0.0
    for t in sorted(ex, key=lambda x: x.encode()):
        e = sorted(ex[t])
        n, S, last = 0, 0.0, None
        for x in e:
            if x < start:
                n += 1; S = p.stab(n); last = x
        day = start
        while day <= end:
            if day in ex[t]:
                n += 1; S = p.stab(n); last = day; r = 1.0
            elif n == 0 or S <= 0:
                r = 0.0
            else:
                r = math.exp(-float((day - last).days) / S)
            total += r
            day += datetime.timedelta(days=1)
    return total


def gap_dev(sessions, targets):
    where = {}
    for i, s in enumerate(sessions):
        for t in s:
            l = where.setdefault(t, [])
            if not l or l[-1] != i:
                l.append(i)
    total = 0.0
    for t in sorted(where, key=lambda x: x.encode()):
        l = where[t]
        tg = targets.get(t, 0.0)
        if tg > 0 and len(l) >= 2:
            for a, b in zip(l, l[1:]):
                total += abs(float(b - a) - tg)
    return total


def assign(templates, history, dates, themes, p, seed):
    if not templates or not dates:
        return []
    rng = Rng(seed)
    active = len({themes[t] for t in templates if t in themes}) >= 3
    k = p.tps()
    keff = min(len(templates), k)
    prev0 = None
    if history:
        latest = max(history.values())
        prev0 = [t for t in history if history[t] == latest]
    sessions = []
    bag = []
    for i, d in enumerate(dates):
        prev = prev0 if i == 0 else sessions[i - 1]
        kk = min(len({t for t in templates if available(p, t, d)}), keff)
        if kk == 0:
            sessions.append([]); continue
        if len({t for t in bag if available(p, t, d)}) < kk:
            bag += build_bag(templates, p, rng)
            rng.shuffle(bag)
        got = pick(bag, kk, themes, active, prev, p, d, rng)
        if len(got) < kk:
            bag = build_bag(templates, p, rng)
            got = pick(bag, kk, themes, active, prev, p, d, rng)
        sessions.append(got)
    n = len(sessions)
    if n >= 2:
        allids = [t for s in sessions for t in s]
        active2 = len({themes[t] for t in allids if t in themes}) >= 3
        sw = 0.0
        for t in templates:
            sw += p.weight(t)
        sw = max(sw, 2.0 ** -52)
        slots = float(k) * float(n)
        targets = {}
        for t in templates:
            if p.spacing is not None and t in p.spacing:
                targets[t] = float(p.spacing[t])
            else:
                e = p.weight(t) * slots / sw
                targets[t] = n / e if e > 0 else 0.0

        def score():
            return retention_score(sessions, dates, history, p) - 0.15 * gap_dev(sessions, targets)

        def fits(s):
            ids = sessions[s]
            if any(not available(p, t, dates[s]) for t in ids):
                return False
            if not themes_ok(ids, themes, active2) or len(set(ids)) != len(ids):
                return False
            if s > 0 and set(ids) & set(sessions[s - 1]):
                return False
            if s + 1 < n and set(ids) & set(sessions[s + 1]):
                return False
            return True
        cur = score()
        for _ in range(2000):
            s1 = rng.uniform(n)
            s2 = rng.uniform(n)
            while s2 == s1:
                s2 = rng.uniform(n)
            if not sessions[s1] or not sessions[s2]:
                continue
            p1 = rng.uniform(len(sessions[s1]))
            p2 = rng.uniform(len(sessions[s2]))
            if sessions[s1][p1] == sessions[s2][p2]:
                continue
            sessions[s1][p1], sessions[s2][p2] = sessions[s2][p2], sessions[s1][p1]
            if not fits(s1) or not fits(s2):
                sessions[s1][p1], sessions[s2][p2] = sessions[s2][p2], sessions[s1][p1]
                continue
            c = score()
            if c > cur:
                cur = c
            else:
                sessions[s1][p1], sessions[s2][p2] = sessions[s2][p2], sessions[s1][p1]
    return sessions


def weekly(start, weeks, weekdays):
    out = []
    for w in range(weeks):
        for wd in weekdays:
            out.append(start + datetime.timedelta(days=7 * w + wd))
    return out


def scenarios():
    d0 = datetime.date(2025, 9, 1)  # a Monday
    tpl = ['6eme/nombres/entiers.sty', '6eme/nombres/decimaux.sty', '6eme/geometrie/angles.sty',
           '6eme/geometrie/triangles.sty', '6eme/mesures/aires.sty', '6eme/mesures/durees.sty']
    themes = {t: t.split('/')[1] for t in tpl}
    yield ('basic', '5A', 0, tpl, {}, weekly(d0, 4, [0, 3]), themes, Params())
    yield ('weights_history', '6B', 2, tpl + [tpl[0]],
           {tpl[1]: datetime.date(2025, 8, 28), tpl[4]: datetime.date(2025, 8, 28), 'old/x.sty': datetime.date(2025, 6, 1)},
           weekly(d0, 3, [1, 1, 4]), themes,
           Params(k=2, weights={tpl[2]: 2.5, tpl[3]: -1.0, tpl[5]: 20.0}, spacing={tpl[0]: 4},
                  avail={tpl[5]: '15_09_2025', tpl[4]: 'pas une date'}, s0=2.0, mult=2.0, smax=40.0))
    yield ('no_themes_small', '4C', 1, ['a.sty', 'b.sty'], {}, weekly(d0, 3, [0, 2, 4]), {}, Params())
    folders = ['nombres', 'calcul', 'geometrie', 'mesures', 'donnees', 'algebre']
    tpl, th, w, av, hist = [], {}, {}, {}, {}
    for i in range(30):
        t = folders[i % 6] + '/modele_' + str(i) + '.sty'
        tpl.append(t)
        if i % 5 == 0:
            w[t] = 2.0
        if i % 2 == 0:
            hist[t] = d0 - datetime.timedelta(days=10 + i % 40)
        th[t] = 'geometrie' if i % 3 == 0 else ('nombres' if i % 3 == 1 else 'mesures')
        if i % 3 == 0 or i % 7 == 3:
            av[t] = '01_10_2025'
    yield ('relaxed_picks', '5A', 0, tpl, hist, weekly(d0, 8, [0, 1, 2]), th, Params(weights=w, avail=av))


if __name__ == '__main__':
    for name, cid, idx, tpl, hist, dates, themes, p in scenarios():
        seed = seed_of(cid, idx, tpl, p)
        print(name, hex(seed))
        listing = ''
        for d, s in zip(dates, assign(tpl, hist, dates, themes, p, seed)):
            listing += d.strftime('%d_%m_%Y') + ' [' + ', '.join(repr(t) for t in s) + ']\n'
        print(listing, end='')
        # The digest the C++ test compares (siphash13 == hash() under PYTHONHASHSEED=0).
        print('   digest', hex(siphash13(listing.encode())), len(listing.encode()))
