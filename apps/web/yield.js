// yield.js - how the web host hands control to the browser: a timer that
// ASYNCIFY sleeps on, which a queued key can end early.
mergeInto(LibraryManager.library, {
  $nomwyck2Wake: null,

  nomwyck2_web_yield__deps: ['$nomwyck2Wake'],
  nomwyck2_web_yield: function(ms, wakeOnKey) {
    return Asyncify.handleSleep(function(wakeUp) {
      var done = false;
      var timer = 0;
      function wake() {
        if (done) return;
        done = true;
        clearTimeout(timer);
        nomwyck2Wake = null;
        wakeUp();
      }
      timer = setTimeout(wake, ms);
      if (wakeOnKey) nomwyck2Wake = wake;
    });
  },

  nomwyck2_web_key_queued__deps: ['$nomwyck2Wake'],
  nomwyck2_web_key_queued: function() {
    // Called from the key's event handler: resume the program after it.
    var wake = nomwyck2Wake;
    if (wake) queueMicrotask(wake);
  },
});
