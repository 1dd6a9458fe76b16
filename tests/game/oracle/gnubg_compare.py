# Compares the board's complete plays with GNU Backgammon's over random and
# crafted positions. Run inside gnubg's Python (not part of ctest; slow):
#
#   PLAYS_TOOL=build/tests/game_plays_tool CASES=2000 SEED=1 \
#     gnubg -t -q -p tests/game/oracle/gnubg_compare.py
#
# Three sets per position and roll:
#   gnubg     the oracle: standard backgammon
#   standard  this file's model of standard rules, checked against gnubg so
#             that the model itself is trusted
#   board     the board's plays (game_plays_tool), held move by move to the
#             rules layer's legal plays: standard backgammon, so the board
#             model is the standard one. old_board_model_plays keeps the
#             rules of an older board, which differed in three places (no
#             larger-die rule; doubles played on without the most dice;
#             exact bear-offs only in the use-both-dice test).
# A board set that differs from the board model is a fault; a board set that
# differs from gnubg only where the model says so is one of the deviations.
# With TABLE=1 the crafted cases are printed as C++ table rows instead
# (gnubg's plays, and the plays the board adds on purpose, recorded as
# literals for tests/game/test_oracle_plays.cpp).
import os
import random
import subprocess
import sys

import gnubg

# --- positions -------------------------------------------------------------
# A side: 26 entries, [0] borne off, [1..24] the points from that player's
# own side, [25] the bar. The other player's point q faces the mover's 25-q.


def gnubg_side(side):
    return tuple(side[1:25]) + (side[25],)


def from_gnubg_side(t):
    s = [0] * 26
    for i in range(24):
        s[i + 1] = t[i]
    s[25] = t[24]
    s[0] = 15 - sum(s[1:])
    return s


def key(me, op):
    return (tuple(me[1:]), tuple(op[1:]))


# --- single moves under standard rules -------------------------------------


def blocked(op, p):
    return 1 <= p <= 24 and op[25 - p] >= 2


def all_home(me):
    return sum(me[7:26]) == 0


def single_moves(me, op, d, larger_from_rearmost=True):
    """(from, to) moves of one die d; to 0 is off."""
    out = []
    if me[25] > 0:
        t = 25 - d
        if not blocked(op, t):
            out.append((25, t))
        return out
    home = all_home(me)
    rear = max([p for p in range(1, 25) if me[p] > 0], default=0)
    for p in range(24, 0, -1):
        if me[p] == 0:
            continue
        t = p - d
        if t >= 1:
            if not blocked(op, t):
                out.append((p, t))
        elif home and (t == 0 or (larger_from_rearmost and p == rear)):
            out.append((p, 0))
    return out


def apply(me, op, mv):
    me = list(me)
    op = list(op)
    f, t = mv
    me[f] -= 1
    me[t] += 1
    if 1 <= t <= 24 and op[25 - t] == 1:
        op[25 - t] = 0
        op[25] += 1
    return me, op


def sequences(me, op, dice, stop_when_stuck=True, moves_of=single_moves):
    """Every (final me, final op, dice used) reachable playing dice in any
    order, each move legal; a sequence ends when no remaining die moves."""
    out = []

    def rec(me, op, left, used):
        if me[0] == 15:
            out.append((me, op, used))
            return
        moved = False
        tried = set()
        for i, d in enumerate(left):
            if d in tried:
                continue
            tried.add(d)
            for mv in moves_of(me, op, d):
                moved = True
                m2, o2 = apply(me, op, mv)
                rec(m2, o2, left[:i] + left[i + 1:], used + [d])
        if not moved:
            out.append((me, op, used))

    rec(me, op, list(dice), [])
    return out


def standard_plays(me, op, d0, d1):
    dice = [d0] * 4 if d0 == d1 else [d0, d1]
    seqs = sequences(me, op, dice)
    most = max(len(u) for _, _, u in seqs)
    seqs = [s for s in seqs if len(s[2]) == most or s[0][0] == 15]
    if d0 != d1 and most == 1:
        big = max(d0, d1)
        if any(u == [big] for _, _, u in seqs):
            seqs = [s for s in seqs if s[2] == [big] or s[0][0] == 15]
    return {key(m, o) for m, o, _ in seqs}


# --- the board's own rules ---------------------------------------------------


def exact_moves(me, op, d):
    return single_moves(me, op, d, larger_from_rearmost=False)


def both_dice_possible(me, op, d0, d1):
    for a, b in ((d0, d1), (d1, d0)):
        for mv in exact_moves(me, op, a):
            m2, o2 = apply(me, op, mv)
            if exact_moves(m2, o2, b):
                return True
    return False


def board_model_plays(me, op, d0, d1):
    # The board now holds every move to the rules layer's legal plays,
    # which are standard backgammon.
    return standard_plays(me, op, d0, d1)


def old_board_model_plays(me, op, d0, d1):
    if d0 == d1:
        return {key(m, o) for m, o, _ in sequences(me, op, [d0] * 4)}
    both = both_dice_possible(me, op, d0, d1)
    out = set()
    for m, o, used in sequences(me, op, [d0, d1]):
        if len(used) < 2 and m[0] < 15 and both:
            continue
        out.add(key(m, o))
    return out


# --- gnubg -------------------------------------------------------------------

gnubg.command('set player 0 human')
gnubg.command('set player 1 human')
gnubg.command('new game')
gnubg.command('set evaluation chequerplay evaluation plies 0')


def parse_point(s):
    s = s.rstrip('*')
    if s == 'bar':
        return 25
    if s == 'off':
        return 0
    return int(s)


def gnubg_plays(me, op, d0, d1):
    pid = gnubg.positionid((gnubg_side(op), gnubg_side(me)))
    gnubg.command('set board ' + pid)
    gnubg.command('set dice %d %d' % (d0, d1))
    try:
        hint = gnubg.hint(100000)['hint']
    except Exception:
        hint = []
    plays = set()
    for h in hint:
        m, o = list(me), list(op)
        for token in h['move'].split():
            times = 1
            if token.endswith(')'):
                token, n = token[:-1].split('(')
                times = int(n)
            parts = token.split('/')
            for _ in range(times):
                f = parse_point(parts[0])
                for seg in parts[1:]:
                    t = parse_point(seg)
                    if seg.endswith('*') and o[25 - t] == 1:
                        o[25 - t] = 0
                        o[25] += 1
                m[f] -= 1
                m[parse_point(parts[-1])] += 1
        plays.add(key(m, o))
    if not plays:
        plays.add(key(me, op))
    return plays


# --- the board ------------------------------------------------------------------

tool = subprocess.Popen([os.environ.get('PLAYS_TOOL', 'build/tests/game_plays_tool')],
                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)


def board_plays(me, op, d0, d1, mover):
    line = '%d %d %d %s %s\n' % (mover, d0, d1, ' '.join(map(str, me[1:])), ' '.join(map(str, op[1:])))
    tool.stdin.write(line)
    tool.stdin.flush()
    head = tool.stdout.readline().split()
    n, dead = int(head[1]), int(head[2])
    plays = set()
    for _ in range(n):
        v = list(map(int, tool.stdout.readline().split()))
        plays.add((tuple(v[:25]), tuple(v[25:])))
    return plays, dead


# --- cases -------------------------------------------------------------------------


def random_position(rng):
    """Fifteen checkers each, never two owners on a point; a kind picks where."""
    kind = rng.choice(['contact', 'contact', 'bar', 'bearoff', 'bearoff', 'race'])
    me = [0] * 26
    op = [0] * 26

    def free_for_me(p):
        return op[25 - p] == 0

    def put(side, points, n, free):
        for _ in range(n):
            choices = [p for p in points if free(p)]
            if not choices:
                side[0] += 1
                continue
            side[rng.choice(choices)] += 1

    if kind == 'bearoff':
        put(op, range(1, 25), rng.randint(8, 15), lambda q: me[25 - q] == 0)
        op[0] += 15 - sum(op)
        off = rng.randint(0, 12)
        me[0] = off
        outside = rng.choice([0, 0, 1, 1, 2])
        put(me, range(7, 13), min(outside, 15 - off), free_for_me)
        put(me, range(1, 7), 15 - off - min(outside, 15 - off), free_for_me)
    elif kind == 'race':
        put(me, range(1, 13), 15, free_for_me)
        put(op, range(1, 13), 15, lambda q: me[25 - q] == 0)
    else:
        me[25] = rng.randint(1, 3) if kind == 'bar' else rng.choice([0, 0, 0, 1])
        op[25] = rng.choice([0, 0, 0, 1])
        put(op, range(1, 25), 15 - op[25], lambda q: me[25 - q] == 0)
        put(me, range(1, 25), 15 - me[25], free_for_me)
    # Anything put nowhere went off; keep the bar-holders honest.
    me[0] = 15 - sum(me[1:])
    op[0] = 15 - sum(op[1:])
    if me[0] == 15 or op[0] == 15:
        return random_position(rng)
    return me, op


def side_of(points, bar=0):
    s = [0] * 26
    for p, n in points.items():
        s[p] = n
    s[25] = bar
    s[0] = 15 - sum(s[1:])
    return s


# Crafted cases: (name, me, op, d0, d1). Points are from the mover's side.
CRAFTED = [
    ('opening 3-1', side_of({24: 2, 13: 5, 8: 3, 6: 5}), side_of({24: 2, 13: 5, 8: 3, 6: 5}), 3, 1),
    ('opening 6-5', side_of({24: 2, 13: 5, 8: 3, 6: 5}), side_of({24: 2, 13: 5, 8: 3, 6: 5}), 6, 5),
    ('opening 4-4', side_of({24: 2, 13: 5, 8: 3, 6: 5}), side_of({24: 2, 13: 5, 8: 3, 6: 5}), 4, 4),
    ('bar 6-6, entry open, then blocked', side_of({6: 14}, bar=1), side_of({1: 2, 12: 13}), 6, 6),
    ('bar, one entry point open', side_of({6: 13}, bar=2), side_of({1: 2, 2: 2, 3: 2, 4: 2, 5: 2, 13: 5}), 6, 3),
    ('dance on a closed board', side_of({13: 14}, bar=1), side_of({1: 2, 2: 2, 3: 2, 4: 2, 5: 2, 6: 2, 13: 3}), 5, 2),
    ('bear-off 6-2, rearmost on the 2-point', side_of({2: 5, 1: 10}), side_of({1: 15}), 6, 2),
    ('bear-off 5-1 with the 6-point held', side_of({6: 5, 5: 5, 4: 5}), side_of({1: 15}), 5, 1),
    ('one runner, one die at a time', side_of({24: 1}), side_of({8: 2, 13: 13}), 3, 4),
    ('6-1 where the 1 first blocks the 6', side_of({15: 1, 5: 14}), side_of({17: 2, 13: 13}), 6, 1),
    ('only the smaller die moves', side_of({24: 1, 6: 14}), side_of({7: 2, 12: 2, 14: 11}), 6, 5),
    ('either die when only one can be played', side_of({24: 1, 6: 14}), side_of({12: 2, 24: 2, 14: 11}), 6, 5),
    ('last checker home, then an exact bear-off', side_of({7: 1, 5: 14}), side_of({1: 15}), 2, 3),
    ('outside checker blocked, a home checker steps', side_of({7: 1, 5: 3}), side_of({21: 2, 23: 2, 6: 11}), 2, 3),
    ('a double brings the last checker home', side_of({8: 1, 3: 14}), side_of({1: 15}), 2, 2),
    ('the last checkers off, mid-roll', side_of({1: 1, 2: 1}), side_of({1: 15}), 6, 5),
    ('a hit, then on with the same checker', side_of({13: 15}), side_of({15: 1, 13: 2, 6: 12}), 3, 2),
    ('the last checker home allows an exact bear-off', side_of({11: 1, 4: 4, 3: 2}), side_of({23: 2, 1: 13}), 5, 4),
    ('the larger die brings the last checker home', side_of({8: 1, 5: 2, 3: 5}), side_of({21: 2, 23: 2, 1: 11}), 5, 1),
    ('both dice only with a larger die bearing off', side_of({5: 1, 4: 1}), side_of({23: 2, 1: 13}), 6, 2),
]


def check_case(name, me, op):
    bad = [p for p in range(1, 25) if me[p] and op[25 - p]]
    if bad or min(me) < 0 or min(op) < 0:
        raise SystemExit('crafted case %r: points %s held by both, or too many checkers' % (name, bad))


def main():
    for name, me, op, _, _ in CRAFTED:
        check_case(name, me, op)
    cases = int(os.environ.get('CASES', '500'))
    rng = random.Random(int(os.environ.get('SEED', '1')))
    table = os.environ.get('TABLE') == '1'
    todo = [(name, me, op, d0, d1) for name, me, op, d0, d1 in CRAFTED]
    if not table:
        for i in range(cases):
            me, op = random_position(rng)
            todo.append(('random %d' % i, me, op, rng.randint(1, 6), rng.randint(1, 6)))
    counts = {'same': 0, 'deviation': 0, 'fault': 0, 'model': 0, 'dead': 0}
    shown = 0
    kinds = {}
    for name, me, op, d0, d1 in todo:
        g = gnubg_plays(me, op, d0, d1)
        if table:
            extra = board_model_plays(me, op, d0, d1) - g
            print('    {"%s", "%s", "%s", %d, %d,' % (name, side_text(me), side_text(op), d0, d1))
            print('     {%s},' % ', '.join('"%s"' % play_text(k) for k in sorted(g)))
            print('     {%s}},' % ', '.join('"%s"' % play_text(k) for k in sorted(extra)))
            continue
        std = standard_plays(me, op, d0, d1)
        model = board_model_plays(me, op, d0, d1)
        mover = rng.choice([1, 2])
        b, dead = board_plays(me, op, d0, d1, mover)
        verdict = None
        if std != g:
            verdict = 'model'
        elif dead:
            verdict = 'dead'
        elif b != model:
            verdict = 'fault'
        elif b != g:
            verdict = 'deviation'
            kind = deviation_kind(me, op, d0, d1, b - g)
            kinds[kind] = kinds.get(kind, 0) + 1
            if os.environ.get('SHOW_DEVIATIONS') == '1' and kind != 'either die':
                print('DEVIATION (%s): %s, dice %d-%d: me %s op %s' % (kind, name, d0, d1, side_text(me), side_text(op)))
        else:
            verdict = 'same'
        counts[verdict] += 1
        if verdict in ('model', 'dead', 'fault') and shown < int(os.environ.get('SHOW', '10')):
            shown += 1
            print('%s: %s, dice %d-%d, mover %d' % (verdict.upper(), name, d0, d1, mover))
            print('  me', me, 'op', op)
            print('  board only:', sorted(b - (model if verdict == 'fault' else g)))
            print('  missing on the board:', sorted((model if verdict == 'fault' else g) - b))
            if verdict == 'model':
                print('  model only:', sorted(std - g), 'gnubg only:', sorted(g - std))
    if not table:
        print('cases %d: %s' % (len(todo), counts))
        print('deviations: %s' % kinds)
    tool.stdin.close()
    tool.wait()


HEX = '0123456789abcdef'


def side_text(side):
    """Points 1..24 then the bar, one hex digit each."""
    return ''.join(HEX[n] for n in side[1:26])


def play_text(k):
    return ''.join(HEX[n] for n in k[0]) + '|' + ''.join(HEX[n] for n in k[1])


def deviation_kind(me, op, d0, d1, extra):
    if d0 == d1:
        return 'a double plays on'
    used = {key(m, o): len(u) for m, o, u in sequences(me, op, [d0, d1])}
    if all(used.get(k) == 1 for k in extra) and not both_dice_possible(me, op, d0, d1):
        return 'either die'
    return 'larger die not counted for both'


main()
