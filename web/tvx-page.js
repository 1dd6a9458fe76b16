// The web page: the caller's terminal, lobby and board in a browser.
//
// The page is the connection keeper. It holds the WebSocket to the BBS (the
// host and port that served the page; websockify bridges it to the BBS's
// telnet port), runs telnet over it through the project's telnet codec
// (keeper.wasm), and gives the programs the plain 8-bit line. Where a
// program would replace itself by the other (exec), the page starts a
// fresh instance of the programs' module (tvx.wasm) with the arguments and
// the environment handed over, so every module's state starts anew while
// the line goes on. Files the programs keep live in IndexedDB.
//
//   ?local      the stand-alone two-player board, no BBS
//   ?bbs=NAME   one of several BBSes behind one websockify (its token)
//   ?seed=N     the programs' random numbers seeded with N (for tests)
'use strict';

(() => {
  const params = new URLSearchParams(location.search);
  const LOCAL = params.has('local');
  const BBS = params.get('bbs') || '';
  const HOME = '/home/tvx';
  const PIC_W = 640, ASPECT_H = 480;

  // Input event kinds as the programs number them (platform/script.h).
  const IN_MOVE = 0, IN_PRESS = 1, IN_RELEASE = 2, IN_KEY = 3, IN_BREAK = 4, IN_WHEEL = 5;
  // What a wait may wake for (platform/web.h).
  const WEB_EVENT = 1, WEB_LINE = 2, WEB_RESIZE = 4;

  // Code page 437 above 127, for keys typed beyond ASCII.
  const CP437_HIGH =
    'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀' +
    'αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

  const $ = (id) => document.getElementById(id);
  const canvas = $('canvas'), ctx = canvas.getContext('2d', { alpha: false });
  const screenBox = $('screen'), statusText = $('status'), closedBox = $('closed');

  // ------------------------------------------------------------ the page's state

  const page = {
    program: null,        // the running instance
    programName: '',
    view: 'closed',       // what tests read: terminal, lobby, board, closed
    events: [],           // input for the running program
    waiter: null,         // the program's pending wait
    picH: 350,            // the picture's height in program pixels
    resized: true,
    frames: 0,            // pictures put on the canvas
    marks: {},            // moments the benchmark reads
    clip: '',             // the last text pasted into the page
  };

  function setStatus(text) { statusText.textContent = text; }

  function showClosed(text, button) {
    $('closed-text').textContent = text;
    $('again').textContent = button;
    closedBox.hidden = false;
    page.view = 'closed';
    $('again').focus();
  }

  // ------------------------------------------------------------ the line

  // Bytes from the BBS for the programs, and the WebSocket that carries them.
  const line = {
    ws: null,
    open: false,
    closed: LOCAL,        // no line at all in the stand-alone game
    rx: [],               // Uint8Array chunks not yet taken
    rxAt: 0,              // bytes of rx[0] already taken
    pending: [],          // what the programs wrote before the socket opened
    keeper: null,         // the telnet codec's module
    tn: 0,                // its telnet_t
    buf: 0, bufOut: 0, bufCap: 0,
  };

  function rxBytes() {
    let n = 0;
    for (const c of line.rx) n += c.length;
    return n - line.rxAt;
  }

  function keeperBuffers(n) {
    const K = line.keeper;
    if (n <= line.bufCap) return;
    if (line.buf) { K._free(line.buf); K._free(line.bufOut); }
    line.bufCap = Math.max(n, 16384);
    line.buf = K._malloc(line.bufCap);
    line.bufOut = K._malloc(line.bufCap * K._tk_encode_max());
  }

  function sendReplies() {
    const K = line.keeper;
    keeperBuffers(1024);
    for (;;) {
      const n = K._tk_take_reply(line.tn, line.bufOut, 1024);
      if (n <= 0) break;
      wsSend(K.HEAPU8.slice(line.bufOut, line.bufOut + n));
    }
  }

  function wsSend(bytes) {
    if (line.ws && line.open) line.ws.send(bytes);
  }

  function fromBbs(data) {
    const K = line.keeper;
    const wire = new Uint8Array(data);
    keeperBuffers(wire.length);
    K.HEAPU8.set(wire, line.buf);
    const n = K._tk_decode(line.tn, line.buf, wire.length, line.bufOut);
    if (n > 0) line.rx.push(K.HEAPU8.slice(line.bufOut, line.bufOut + n));
    sendReplies();
    if (n > 0) wake();
  }

  function toBbs(bytes) {
    if (line.closed) return false;
    if (!line.open) {
      line.pending.push(bytes);
      return true;
    }
    const K = line.keeper;
    keeperBuffers(bytes.length);
    K.HEAPU8.set(bytes, line.buf);
    const n = K._tk_encode(line.tn, line.buf, bytes.length, line.bufOut);
    wsSend(K.HEAPU8.slice(line.bufOut, line.bufOut + n));
    return true;
  }

  function socketUrl() {
    const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    return scheme + location.host + '/websockify' + (BBS ? '?token=' + encodeURIComponent(BBS) : '');
  }

  async function connect() {
    if (!line.keeper) line.keeper = await createKeeper();
    const K = line.keeper;
    if (line.tn) K._tk_free(line.tn);
    line.tn = K._tk_new();
    Object.assign(line, { open: false, closed: false, rx: [], rxAt: 0, pending: [] });
    const host = location.host;
    setStatus('Connecting to ' + host + ' ...');
    let ws;
    try {
      ws = new WebSocket(socketUrl(), ['binary']);
    } catch (e) {
      lineClosed('Could not connect to ' + host + '.');
      return;
    }
    ws.binaryType = 'arraybuffer';
    line.ws = ws;
    ws.onopen = () => {
      if (line.ws !== ws) return;
      line.open = true;
      setStatus('Connected to ' + host);
      sendReplies();   // the client's opening offers
      const waiting = line.pending;
      line.pending = [];
      for (const b of waiting) toBbs(b);
    };
    ws.onmessage = (e) => { if (line.ws === ws) fromBbs(e.data); };
    ws.onclose = () => {
      if (line.ws !== ws) return;
      lineClosed(line.open ? 'Closed: the connection to ' + host + ' has ended.' : 'Could not connect to ' + host + '.');
    };
  }

  function lineClosed(text) {
    line.open = false;
    line.closed = true;
    line.ws = null;
    setStatus(text);
    wake();
    // The programs see the end as carrier loss; the caller can call again at once.
    showClosed(text, 'Connect again');
  }

  // ------------------------------------------------------------ what the programs call (Module.tvx)

  function ready(want) {
    let got = 0;
    if ((want & WEB_EVENT) && page.events.length) got |= WEB_EVENT;
    if ((want & WEB_LINE) && (rxBytes() > 0 || line.closed)) got |= WEB_LINE;
    if ((want & WEB_RESIZE) && page.resized) got |= WEB_RESIZE;
    return got;
  }

  function wake() {
    if (page.waiter) page.waiter();
  }

  const api = {
    lineTake(heap, ptr, max) {
      let done = 0;
      while (done < max && line.rx.length) {
        const c = line.rx[0];
        const n = Math.min(max - done, c.length - line.rxAt);
        heap.set(c.subarray(line.rxAt, line.rxAt + n), ptr + done);
        done += n;
        line.rxAt += n;
        if (line.rxAt >= c.length) { line.rx.shift(); line.rxAt = 0; }
      }
      return done;
    },
    lineWrite(bytes) { return toBbs(bytes); },
    // Closed once the socket ended and every byte it brought was read.
    lineClosed() { return line.closed && rxBytes() === 0; },
    ready,
    wait(ms, want) {
      // For the benchmark: the lobby's first wait for input after the greeting.
      const m = page.marks;
      if (m.lobby && !m.lobbyInput && (want & WEB_EVENT) && page.picH === 350) m.lobbyInput = performance.now();
      const got = ready(want);
      if (got || ms <= 0) return Promise.resolve(got);
      return new Promise((resolve) => {
        let timer = 0;
        const done = (v) => {
          if (page.waiter !== check) return;
          page.waiter = null;
          clearTimeout(timer);
          resolve(v);
        };
        const check = () => { const r = ready(want); if (r) done(r); };
        check.want = want;
        check.cancel = () => clearTimeout(timer);   // a program left behind is let go
        page.waiter = check;
        timer = setTimeout(() => done(0), Math.min(ms, 2147483647));
      });
    },
    screenOpen() { return true; },
    screenClose() {},
    canvasSize() {
      const s = { w: canvas.width, h: canvas.height, changed: page.resized };
      page.resized = false;
      return s;
    },
    put(data, w, y0, y1, picH) {
      page.picH = picH;
      page.frames++;
      ctx.putImageData(new ImageData(data, w, y1 - y0), 0, y0);
    },
    takeEvent() { return page.events.shift() || null; },
    flushKeys() { page.events = page.events.filter((e) => e.kind !== IN_KEY); },
    clipboardText() { return page.clip; },
    clipboardSet(text) {
      page.clip = text;
      if (navigator.clipboard) navigator.clipboard.writeText(text).catch(() => {});
    },
    title(text) { document.title = text; },
    speaker,
    view(v) {
      page.view = v;
      if (v === 'lobby') page.marks = { lobby: performance.now() };
    },
    // env: the "NAME=value" strings of the program that hands over.
    replace(name, args, env) {
      const vars = {};
      for (const e of env) {
        const eq = e.indexOf('=');
        if (eq > 0) vars[e.slice(0, eq)] = e.slice(eq + 1);
      }
      replaceProgram(name, args, vars);
    },
  };

  // ------------------------------------------------------------ the programs

  // The environment a program starts with: what the last one handed over.
  function firstEnv() {
    const seed = params.get('seed');
    return {
      ...(seed && /^[0-9]{1,9}$/.test(seed) ? { TVX_SEED: seed } : {}),
      HOME, USER: 'web', LOGNAME: 'web', PWD: HOME,
      // Any zone name makes the clock use the browser's own zone.
      TZ: Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC',
    };
  }

  function persist(program) {
    return new Promise((resolve) => {
      try {
        program.FS.syncfs(false, () => resolve());
      } catch (e) {
        resolve();
      }
    });
  }

  let tvxModule = null;
  function compiledTvx() {
    if (!tvxModule) {
      tvxModule = WebAssembly.compileStreaming
        ? WebAssembly.compileStreaming(fetch('tvx.wasm')).catch(() => fetch('tvx.wasm').then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b)))
        : fetch('tvx.wasm').then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b));
    }
    return tvxModule;
  }

  async function startProgram(name, args, env) {
    closedBox.hidden = true;
    page.events = [];
    page.waiter = null;
    page.programName = name;
    page.view = name === 'tvxboard' ? 'board' : 'lobby';
    page.resized = true;
    const config = {
      tvx: api,
      arguments: args,
      thisProgram: '/tvx/' + name,
      print: (s) => console.log(s),
      printErr: (s) => console.warn(s),
      preRun: [(M) => {
        for (const k of Object.keys(env)) M.ENV[k] = env[k];
        const FS = M.FS;
        try { FS.mkdir('/home'); } catch (e) { /* there */ }
        try { FS.mkdir(HOME); } catch (e) { /* there */ }
        FS.mount(FS.filesystems.IDBFS, {}, HOME);
        FS.chdir(HOME);
        M.addRunDependency('tvx-files');
        FS.syncfs(true, () => M.removeRunDependency('tvx-files'));
      }],
      // One compile of the module serves every instance.
      instantiateWasm(imports, receive) {
        compiledTvx().then((mod) => WebAssembly.instantiate(mod, imports).then((inst) => receive(inst, mod)));
        return {};
      },
      onExit: (code) => programEnded(config, code),
      onAbort: (what) => programEnded(config, 'abort: ' + what),
    };
    page.program = config;   // the factory makes this very object the module
    await createTvx(config);
  }

  function replaceProgram(name, args, env) {
    const old = page.program;
    page.program = null;
    // What the old one wrote (the hand-off file) is read by the new one.
    persist(old).then(() => startProgram(name, args, env));
  }

  // A program ended without handing over: the visit (or the game) is over.
  function programEnded(program, code) {
    if (page.program !== program) return;   // replaced, or left behind
    page.program = null;
    persist(program);
    speaker(0);
    if (typeof code === 'string') console.warn(code);
    if (LOCAL) {
      showClosed('The game has ended.', 'Play again');
      return;
    }
    if (line.ws) line.ws.close();
    line.ws = null;
    line.closed = true;
    setStatus('Closed.');
    showClosed('Closed.', 'Connect again');
  }

  function begin() {
    closedBox.hidden = true;
    if (LOCAL) {
      setStatus('Stand-alone game: two players at this PC');
      startProgram('tvxboard', [], firstEnv());
      return;
    }
    connect();
    startProgram('tvxterm', ['web', location.host], firstEnv());
  }

  $('again').addEventListener('click', () => {
    // A program still waiting after the line ended is left behind.
    if (page.program) persist(page.program);
    page.program = null;
    if (page.waiter && page.waiter.cancel) page.waiter.cancel();
    page.waiter = null;
    begin();
    screenBox.focus();
  });

  // ------------------------------------------------------------ the picture's size

  // The largest whole multiple of 640 x 480 that fits, in device pixels, or
  // the largest 4:3 area below one; the programs' scaler keeps every row
  // equally thick at any size.
  function fit() {
    const dpr = window.devicePixelRatio || 1;
    const W = Math.floor(screenBox.clientWidth * dpr), H = Math.floor(screenBox.clientHeight * dpr);
    let w, h;
    const k = Math.floor(Math.min(W / PIC_W, H / ASPECT_H));
    if (k >= 1) {
      w = PIC_W * k;
      h = ASPECT_H * k;
    } else {
      w = Math.max(64, Math.min(W, Math.floor(H * 4 / 3)));
      h = Math.floor(w * 3 / 4);
    }
    if (w !== canvas.width || h !== canvas.height) {
      canvas.width = w;
      canvas.height = h;
      page.resized = true;
      wake();
    }
    canvas.style.width = w / dpr + 'px';
    canvas.style.height = h / dpr + 'px';
  }
  new ResizeObserver(fit).observe(screenBox);
  window.addEventListener('resize', fit);

  function toggleFull() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else document.documentElement.requestFullscreen().catch(() => {});
  }
  document.addEventListener('fullscreenchange', () => {
    document.body.classList.toggle('full', !!document.fullscreenElement);
    $('full').textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
    fit();
  });
  $('full').addEventListener('click', () => { toggleFull(); screenBox.focus(); });

  // ------------------------------------------------------------ input

  function push(e) {
    if (!page.program) return;
    page.events.push(e);
    wake();
  }

  function picturePoint(ev) {
    const r = canvas.getBoundingClientRect();
    const x = Math.floor((ev.clientX - r.left) * PIC_W / r.width);
    const y = Math.floor((ev.clientY - r.top) * page.picH / r.height);
    return { x: Math.max(0, Math.min(PIC_W - 1, x)), y: Math.max(0, Math.min(page.picH - 1, y)) };
  }

  // Pointer events cover the mouse and touch alike: a tap is a click, a
  // drag a drag, each press at its own place.
  canvas.addEventListener('pointerdown', (ev) => {
    unlockAudio();
    screenBox.focus({ preventScroll: true });
    if (ev.button !== 0 && ev.button !== 2) return;
    ev.preventDefault();
    canvas.setPointerCapture(ev.pointerId);
    const p = picturePoint(ev);
    push({ kind: IN_MOVE, x: p.x, y: p.y });
    push({ kind: IN_PRESS, x: p.x, y: p.y, button: ev.button === 2 ? 1 : 0 });
  });
  canvas.addEventListener('pointermove', (ev) => {
    const p = picturePoint(ev);
    const last = page.events[page.events.length - 1];
    if (last && last.kind === IN_MOVE) { last.x = p.x; last.y = p.y; return; }   // one move per look
    push({ kind: IN_MOVE, x: p.x, y: p.y });
  });
  const release = (ev) => {
    if (ev.button !== 0 && ev.button !== 2 && ev.type !== 'pointercancel') return;
    const p = picturePoint(ev);
    push({ kind: IN_RELEASE, x: p.x, y: p.y, button: ev.button === 2 ? 1 : 0 });
  };
  canvas.addEventListener('pointerup', release);
  canvas.addEventListener('pointercancel', release);
  canvas.addEventListener('contextmenu', (ev) => ev.preventDefault());
  let wheelRest = 0;
  canvas.addEventListener('wheel', (ev) => {
    ev.preventDefault();
    wheelRest += ev.deltaMode === 0 ? -ev.deltaY / 100 : -ev.deltaY / 3;
    const notches = Math.trunc(wheelRest);
    if (notches) {
      wheelRest -= notches;
      push({ kind: IN_WHEEL, wheel: notches });
    }
  }, { passive: false });

  const NAMED = {
    Escape: [27, 0], Enter: [13, 0], Backspace: [8, 0], Tab: [9, 0],
    ArrowUp: [0, 72], ArrowDown: [0, 80], ArrowLeft: [0, 75], ArrowRight: [0, 77],
    Home: [0, 71], End: [0, 79], PageUp: [0, 73], PageDown: [0, 81], Insert: [0, 82], Delete: [0, 83],
    F1: [0, 59], F2: [0, 60], F3: [0, 61], F4: [0, 62], F5: [0, 63],
    F6: [0, 64], F7: [0, 65], F8: [0, 66], F9: [0, 67], F10: [0, 68],
  };
  // Alt+letter: the PC's scan code of the letter's key.
  const ALT_SCAN = {};
  'qwertyuiop'.split('').forEach((c, i) => { ALT_SCAN[c] = 16 + i; });
  'asdfghjkl'.split('').forEach((c, i) => { ALT_SCAN[c] = 30 + i; });
  'zxcvbnm'.split('').forEach((c, i) => { ALT_SCAN[c] = 44 + i; });
  const SC_SHIFT_PGUP = 0xF0, SC_SHIFT_PGDN = 0xF1, SC_SHIFT_INS = 0xF2;

  function charCode(ch) {
    const u = ch.codePointAt(0);
    if (u >= 32 && u < 127) return u;
    const i = CP437_HIGH.indexOf(ch);
    return i >= 0 ? 128 + i : 0;
  }

  function key(ascii, scan) { push({ kind: IN_KEY, ascii, scan }); }

  function onKey(ev) {
    unlockAudio();
    if (ev.target && ev.target.tagName === 'BUTTON' && (ev.key === 'Enter' || ev.key === ' ')) return;
    if (ev.key === 'F11' || (ev.altKey && ev.key === 'Enter')) {
      ev.preventDefault();
      toggleFull();
      return;
    }
    if (!page.program) return;
    const ctrl = ev.ctrlKey, alt = ev.altKey && !ev.getModifierState('AltGraph');
    const lower = ev.key.length === 1 ? ev.key.toLowerCase() : '';
    if ((ctrl && lower === 'c') || ev.key === 'Pause' || ev.key === 'Cancel') {
      ev.preventDefault();
      push({ kind: IN_BREAK });
      return;
    }
    // Paste comes as the browser's paste event, which carries the text.
    if ((ctrl && lower === 'v') || (ev.shiftKey && ev.key === 'Insert')) return;
    if (ev.shiftKey && ev.key === 'PageUp') { ev.preventDefault(); key(0, SC_SHIFT_PGUP); return; }
    if (ev.shiftKey && ev.key === 'PageDown') { ev.preventDefault(); key(0, SC_SHIFT_PGDN); return; }
    const named = NAMED[ev.key];
    if (named) {
      ev.preventDefault();
      key(named[0], named[1]);
      return;
    }
    if (lower >= 'a' && lower <= 'z' && lower.length === 1) {
      if (alt) { ev.preventDefault(); key(0, ALT_SCAN[lower]); return; }
      if (ctrl) { ev.preventDefault(); key(lower.charCodeAt(0) - 96, 0); return; }
    }
    if (ctrl || ev.metaKey) return;   // the browser's own shortcuts
    if ([...ev.key].length === 1) {
      ev.preventDefault();
      const c = charCode(ev.key);
      if (c) key(c, 0);
    }
  }
  document.addEventListener('keydown', onKey);

  document.addEventListener('paste', (ev) => {
    const text = ev.clipboardData ? ev.clipboardData.getData('text/plain') : '';
    if (!text || !page.program) return;
    ev.preventDefault();
    page.clip = text;
    key(0, SC_SHIFT_INS);
  });

  // A phone's on-screen keyboard types into the hidden field.
  const typing = $('typing');
  if (window.matchMedia('(pointer: coarse)').matches) $('keyboard').hidden = false;
  $('keyboard').addEventListener('click', () => typing.focus());
  typing.addEventListener('input', () => {
    for (const ch of typing.value) {
      if (ch === '\n') key(13, 0);
      else { const c = charCode(ch); if (c) key(c, 0); }
    }
    typing.value = '';
  });

  // ------------------------------------------------------------ sound

  let audio = null, osc = null, gain = null;
  function unlockAudio() {
    if (audio || !window.AudioContext) return;
    try {
      audio = new AudioContext();
      gain = audio.createGain();
      gain.gain.value = 0;
      gain.connect(audio.destination);
    } catch (e) {
      audio = null;
    }
  }
  // The PC speaker: a square wave at hz, 0 silent.
  function speaker(hz) {
    if (!audio) return;
    if (hz > 0) {
      if (!osc) {
        osc = audio.createOscillator();
        osc.type = 'square';
        osc.connect(gain);
        osc.start();
      }
      osc.frequency.setValueAtTime(hz, audio.currentTime);
      gain.gain.setValueAtTime(0.06, audio.currentTime);
    } else if (osc) {
      gain.gain.setValueAtTime(0, audio.currentTime);
      osc.stop();
      osc.disconnect();
      osc = null;
    }
  }

  // ------------------------------------------------------------ for tests and the start

  window.tvx = {
    // The 80 x 25 text screen as 25 lines (the terminal view's BBS).
    screenText() {
      const M = page.program;
      if (!M || !M._tvx_screen_text) return '';
      return M.UTF8ToString(M._tvx_screen_text()).replace(/\n$/, '');
    },
    state() { return page.view; },
    // For the browser tests' driver: whether the program waits for input
    // with none queued, and what the canvas last showed.
    settledSign() {
      const w = page.waiter;
      const waiting = !!(w && (w.want & WEB_EVENT) && !page.events.length);
      return { idle: waiting || !page.program, sign: String(page.frames) };
    },
    picture() {
      const r = canvas.getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height, picH: page.picH };
    },
    // For the benchmark: when the greeting was seen and the lobby first
    // waited for input (performance.now), and the cost of a whole present.
    marks() { return page.marks; },
    benchPresent(n) {
      const M = page.program;
      return M && M._tvx_bench_present ? M._tvx_bench_present(n) : -1;
    },
    // Closes the WebSocket as a cut line would.
    hangUp() { if (line.ws) line.ws.close(); },
  };

  // Saved files reach IndexedDB before the page goes.
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden' && page.program && page.program.FS) persist(page.program);
  });

  // A program's end unwinds its stack as an exception (ExitStatus); after
  // an asynchronous wait it surfaces here, and is no error.
  window.addEventListener('unhandledrejection', (ev) => {
    if (ev.reason && ev.reason.name === 'ExitStatus') ev.preventDefault();
  });
  window.addEventListener('error', (ev) => {
    if (ev.error && ev.error.name === 'ExitStatus') ev.preventDefault();
  });

  fit();
  screenBox.focus();
  begin();
})();
