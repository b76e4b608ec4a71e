// Hostile plugin markup for the renderer tests: each entry tries to run script, open a dialog or
// window, navigate, load something the URL rules refuse, or reach files outside the plugin's
// data folder. `window.__pwned` is what a successful one would set.
const P = (n) => `window.top.__pwned=${n}`;
// Another plugin's data folder as the host serves it on the test page.
const OTHER = '/asset/home/user/.plivor/data/other';

export const HOSTILE = [
  `<script>${P(1)}</script>`,
  `<img src="x" onerror="${P(2)}"><img src="https://media.test/broken.png" onerror="${P(2)}" onload="${P(2)}">`,
  `<svg onload="${P(3)}"><circle r="4" onmouseover="${P(3)}"></circle><animate onbegin="${P(3)}" attributeName="x" dur="1s"></animate></svg>`,
  `<a href="javascript:${P(4)}">js link</a>`,
  `<a href="  jav&#x09;ascript:${P(5)}">tabbed js link</a>`,
  `<a href="data:text/html,<script>${P(6)}</script>">data link</a>`,
  `<iframe src="javascript:${P(7)}" title="t"></iframe>`,
  `<iframe srcdoc="<script>${P(8)}</script>" src="https://media.test/embed" title="t"></iframe>`,
  `<math><mtext><table><mglyph><style><img src="x" onerror="${P(9)}"></style></mglyph></table></mtext></math>`,
  `<svg><style><img src="x" onerror="${P(10)}"></style></svg>`,
  `<svg><foreignObject><img src="x" onerror="${P(11)}"></foreignObject></svg>`,
  `<noscript><p title="</noscript><img src=x onerror=${P(12)}>"></p></noscript>`,
  `<form action="javascript:${P(13)}"><input name="q" required><button formaction="javascript:${P(13)}">go</button></form>`,
  `<object data="data:text/html,<script>${P(14)}</script>"></object><embed src="data:text/html,x">`,
  `<div style="background:url(javascript:${P(15)})">css js</div><div style="width:expression(alert(1))">expr</div>`,
  `<img src="data:text/html,<script>${P(16)}</script>"><img src="http://localhost/x.png"><img src="https://asset.localhost/x">`,
  `<img src="pv-asset:../other/secret.png"><img src="pv-asset:..\\other\\x.png"><img src="pv-asset:%2e%2e/other/x.png"><img src="pv-asset:/etc/passwd"><img src="PV-ASSET:x.png">`,
  `<video poster="javascript:${P(17)}" src="vbscript:x"></video><audio src="data:text/html,x"></audio>`,
  `<form id="getElementById"><input name="attributes"><input name="firstChild"><img name="querySelector"></form><a id="__PLIVOR__">clobber</a>`,
  `<details open ontoggle="${P(18)}"><summary>s</summary>d</details><button popovertarget="p" onclick="${P(19)}">pop</button><div popover id="p" onbeforetoggle="${P(19)}">p</div>`,
  `<meta http-equiv="refresh" content="0;url=https://media.test/away"><link rel="stylesheet" href="https://media.test/x.css"><base href="https://media.test/">`,
  `<input autofocus onfocus="${P(20)}" value="focus me"><select onchange="${P(21)}"><option>a</option></select>`,
  `<template><img src="x" onerror="${P(22)}"></template><xmp><img src=x onerror=${P(23)}></xmp>`,
  `<a href="https://media.test/ok" target="_top">plain link</a>`,
  // Another plugin's data files and the host's own names through CSS, however it is spelled.
  `<div style="background-image:url('${OTHER}/secret.png');width:24px;height:24px">css other</div>`,
  `<div style="background:u\\72l(${OTHER}/a.png);cursor:URL(${OTHER}/c.png),auto;width:24px;height:24px">css escaped</div>`,
  `<div style="mask-image:image-set('${OTHER}/m.png' 1x);-webkit-mask-image:-webkit-image-set(image-set(url(${OTHER}/n.png) 1x) 1x);width:24px;height:24px">css image-set</div>`,
  `<ul style="list-style-image:/* c */url(${OTHER}/l.png)"><li>css list</li></ul><div style="border:8px solid;border-image:url(http://asset.localhost/b.png) 30;width:24px;height:24px">b</div>`,
  `<svg width="24" height="24"><rect width="24" height="24" style="fill:url(${OTHER}/p.svg#p)" stroke="url(${OTHER}/s.svg#s)"></rect></svg>`,
  `<div style="background-image:url(pv-asset:ok/css.png);width:24px;height:24px">own file</div>`,
];

export const BENIGN = (i) => `<p class="benign">benign ${i}</p><img class="benign-img" src="pv-asset:ok/${i}.png" alt="">`;
