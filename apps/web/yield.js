// yield.js - how the web host hands control to the browser: a timer that
// ASYNCIFY sleeps on, which a queued key can end early, and a second break
// whatever the yield waits for.
mergeInto(LibraryManager.library, {
  $nomwyck2Wake: null,
  $nomwyck2WakeAny: null,

  nomwyck2_web_yield__deps: ['$nomwyck2Wake', '$nomwyck2WakeAny'],
  nomwyck2_web_yield: function(ms, wakeOnKey) {
    return Asyncify.handleSleep(function(wakeUp) {
      var done = false;
      var timer = 0;
      function wake() {
        if (done) return;
        done = true;
        clearTimeout(timer);
        nomwyck2Wake = null;
        nomwyck2WakeAny = null;
        wakeUp();
      }
      timer = setTimeout(wake, ms);
      if (wakeOnKey) nomwyck2Wake = wake;
      nomwyck2WakeAny = wake;
    });
  },

  nomwyck2_web_key_queued__deps: ['$nomwyck2Wake'],
  nomwyck2_web_key_queued: function() {
    // Called from the key's event handler: resume the program after it.
    var wake = nomwyck2Wake;
    if (wake) queueMicrotask(wake);
  },

  nomwyck2_web_end_yield__deps: ['$nomwyck2WakeAny'],
  nomwyck2_web_end_yield: function() {
    // Called from the key's event handler, as above.
    var wake = nomwyck2WakeAny;
    if (wake) queueMicrotask(wake);
  },
});
