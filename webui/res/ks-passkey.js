// SPDX-License-Identifier: MIT
// Passkey ceremonies in the browser: an element marked data-ks-passkey with options asks for
// navigator.credentials.create or .get; the answer (binary values base64url) goes back to the
// server as that element's asynchronous event.
(function () {
  'use strict';
  if (window.ksPasskey) return;  // the page may carry the script more than once
  var done = {};  // element id -> the ceremony run last

  function fromB64(s) {
    s = s.replace(/-/g, '+').replace(/_/g, '/');
    while (s.length % 4) s += '=';
    var bin = atob(s), out = new Uint8Array(bin.length);
    for (var i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out.buffer;
  }

  function toB64(buf) {
    if (!buf) return null;
    var bytes = new Uint8Array(buf), bin = '';
    for (var i = 0; i < bytes.length; i++) bin += String.fromCharCode(bytes[i]);
    return btoa(bin).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  function createOptions(o) {
    o.challenge = fromB64(o.challenge);
    o.user.id = fromB64(o.user.id);
    (o.excludeCredentials || []).forEach(function (c) { c.id = fromB64(c.id); });
    return { publicKey: o };
  }

  function getOptions(o) {
    o.challenge = fromB64(o.challenge);
    (o.allowCredentials || []).forEach(function (c) { c.id = fromB64(c.id); });
    return { publicKey: o };
  }

  function answerOf(cred) {
    var r = cred.response, out = { id: cred.id, type: cred.type, response: { clientDataJSON: toB64(r.clientDataJSON) } };
    if (r.attestationObject) out.response.attestationObject = toB64(r.attestationObject);
    if (r.authenticatorData) {
      out.response.authenticatorData = toB64(r.authenticatorData);
      out.response.signature = toB64(r.signature);
      out.response.userHandle = toB64(r.userHandle);
    }
    return out;
  }

  function run(el) {
    var kind = el.getAttribute('data-ks-passkey'), seq = el.getAttribute('data-ks-passkey-seq');
    var text = el.getAttribute('data-ks-passkey-options');
    if (!kind || !seq || !text || done[el.id] === seq) return;
    done[el.id] = seq;
    var reply = function (param) { window.ks.fire(el.id, 'click', 'a', [param]); };
    if (!window.PublicKeyCredential || !navigator.credentials) { reply('passkey-error=NotSupportedError'); return; }
    var options;
    try { options = JSON.parse(text); } catch (e) { reply('passkey-error=DataError'); return; }
    var call = kind === 'create' ? navigator.credentials.create(createOptions(options))
                                 : navigator.credentials.get(getOptions(options));
    call.then(function (cred) {
      reply('passkey=' + JSON.stringify(answerOf(cred)));
    }, function (e) {
      reply('passkey-error=' + ((e && e.name) || 'Error'));
    });
  }

  function scan() {
    document.querySelectorAll('[data-ks-passkey-seq]').forEach(run);
  }

  window.ksPasskey = { scan: scan };
  new MutationObserver(scan).observe(document.documentElement, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-ks-passkey-seq'] });
  // After the runtime has set the page up, so its fire() is there.
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', function () { setTimeout(scan, 0); });
  else setTimeout(scan, 0);
})();
